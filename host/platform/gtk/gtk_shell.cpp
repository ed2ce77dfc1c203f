// GTK 3 + WebKitGTK 4.1 backend of the desktop shell: windows and their web
// views, the navigation policy, and the adapters from `Shell`'s *_impl
// hooks to the concerns beside this file (menu, dialogs, drop, scheme,
// automation).
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/bridge_script.h"
#include "platform/gtk/gtk_automation.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_drop.h"
#include "platform/gtk/gtk_instance.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_scheme.h"
#include "platform/gtk/gtk_shared.h"
#include "platform/rendering.h"
#include "platform/shell.h"

namespace scrivlet::platform {

namespace {

using nlohmann::json;
using namespace gtk;

constexpr char kIpcHandler[] = "scrivlet";

// The question the page's leave guard raises, when the window closes or the
// page is left with unsaved edits.
constexpr char kLeaveTitle[] = "Leave without saving?";
constexpr char kLeaveText[] =
    "You have unsaved changes in the editor. They stay kept as a draft, which you can "
    "restore when you open the document again.";

std::string random_token() {
  gchar* uuid = g_uuid_string_random();
  gchar* more = g_uuid_string_random();
  std::string token = std::string(uuid) + more;
  g_free(uuid);
  g_free(more);
  return token;
}

// "scheme://host/" of a URL.
std::string origin_of(const std::string& url) {
  auto authority = url.find("://");
  if (authority == std::string::npos) return url;
  auto path = url.find('/', authority + 3);
  return path == std::string::npos ? url + "/" : url.substr(0, path + 1);
}

const char* message_kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return "info";
    case MessageKind::Warning:
      return "warning";
    case MessageKind::Error:
      return "error";
    case MessageKind::Question:
      return "question";
  }
  return "info";
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string lower_scheme(const std::string& uri) {
  auto colon = uri.find(':');
  if (colon == std::string::npos) return "";
  std::string scheme = uri.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme;
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const ShellOptions& options)
      : options_(options),
        gate_{random_token(), options.app_scheme + "://localhost/"},
        context_(webkit_web_context_get_default()),
        still_motion_(draws_in_software()),
        instance_(options.instance_name, options.may_hand_over) {
    for (const char* scheme : {options_.app_scheme.c_str(), "project-asset", "export-preview"})
      trust_scheme(context_, scheme);
    if (options_.automation) {
      automation_.emplace(Automation{*this, windows_, menu_});
      allow_sessions(context_, *automation_);
    }
  }

 protected:
  bool is_remote_impl() override { return instance_.remote(); }

  bool hand_over_impl(const std::vector<std::string>& paths) override {
    return instance_.hand_over(paths);
  }

  void set_open_handler_impl(std::function<void(std::vector<std::string>)> handler) override {
    instance_.on_open(std::move(handler));
  }

  int run_impl() override {
    gtk_main();
    return 0;
  }

  void quit_impl() override { quit_app(); }

  void register_scheme_impl(const std::string& scheme, SchemeHandler handler) override {
    PostHandler uploads;
    if (scheme == options_.app_scheme) {
      uploads = [this](WebKitURISchemeRequest* request, Responder respond) {
        PageUpload upload;
        upload.target = request_target(request);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* token =
            headers ? soup_message_headers_get_one(headers, kUploadTokenHeader) : nullptr;
        if (token) upload.token = token;
        WebKitWebView* view = main_view();
        upload.from_main_view = view && webkit_uri_scheme_request_get_web_view(request) == view;
        const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
        if (page) upload.main_page = page;
        upload.open_body = [request] { return body_reader(request); };
        answer_page_upload(gate_, std::move(upload), std::move(respond));
      };
    }
    serve_scheme(context_, scheme, std::move(handler), std::move(uploads));
  }

  void create_window_impl(const WindowOptions& options) override {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const bool automated = automation_ && options.label == "main";
    if (options.ipc) {
      webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandler,
                                                                             nullptr);
      std::string signal = std::string("script-message-with-reply-received::") + kIpcHandler;
      g_signal_connect(content, signal.c_str(), G_CALLBACK(on_ipc_message), this);
      add_script(content, bridge_script(kIpcHandler, gate_.token));
    }
    if (still_motion_) {
      WebKitUserStyleSheet* style =
          webkit_user_style_sheet_new(still_motion_style(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, style);
      webkit_user_style_sheet_unref(style);
    }
    if (automated) add_test_channel(content, *automation_);
    // A window without the bridge (a print preview) shares the main
    // window's web process: starting a process of its own would cost the
    // better part of a second before its page could even load. It still has
    // its own content manager, so no bridge reaches it.
    WebKitWebView* related = options.ipc ? nullptr : main_view();
    GtkWidget* view =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                          "user-content-manager", content, nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", content,
                                          "is-controlled-by-automation", automated, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, options_.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    if (options.min_width > 0 || options.min_height > 0) {
      gtk_widget_set_size_request(view, options.min_width, options.min_height);
    }
    auto* entry = new Window{.shell = this,
                             .label = options.label,
                             .window = GTK_WINDOW(window),
                             .view = WEBKIT_WEB_VIEW(view),
                             .guarded = options.ipc,
                             .on_loaded = options.on_loaded,
                             .on_destroyed = options.on_destroyed,
                             .origin = origin_of(options.url)};
    if (entry->on_loaded)
      g_signal_connect(view, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<Window*>(data)->on_loaded();
                       }),
                       entry);
    if (options.label == "main" && !menu_.submenus.empty()) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_box_pack_start(GTK_BOX(box), build_menubar(menu_, *entry), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(window), box);
    } else {
      gtk_container_add(GTK_CONTAINER(window), view);
    }
    windows_[options.label] = entry;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
    // The page's drop-down lists open as popups of their own.
    g_signal_connect(view, "show-option-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*,
                                    GdkRectangle*, gpointer window) -> gboolean {
                       redraw_after(menu, "close", GTK_WINDOW(window));
                       return FALSE;
                     }),
                     window);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), entry);
    // The view closes once its page let go (or a page or an automation
    // session closed it), and takes its window along.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    if (entry->guarded)
      g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), entry);
    if (options.ipc) accept_file_drops(*entry);

    if (options.ipc && g_getenv("SCRIVLET_REPORT_FIRST_PAINT"))
      report_first_paint(WEBKIT_WEB_VIEW(view));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
  }

  bool focus_window_impl(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    gtk_window_present(it->second->window);
    gtk_widget_grab_focus(GTK_WIDGET(it->second->view));
    return true;
  }

  void emit_impl(const std::string& label, const std::string& event,
                 const std::string& payload_json) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    std::string script = "window.__scrivlet && window.__scrivlet.__dispatch(" + json(event).dump() +
                         ", " + payload_json + ");";
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void post_impl(std::function<void()> task) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                    nullptr);
  }

  // Under automation a dialog takes a queued answer when tests gave one;
  // without one, the real dialog shows.

  void message_dialog_impl(const std::string& title, const std::string& text) override {
    if (test_answer("message", title, text)) return;
    show_message(main_window(), title, text);
  }

  void confirm_dialog_impl(const std::string& title, const std::string& text,
                           std::function<void(bool)> answer) override {
    if (auto given = test_answer("confirm", title, text)) {
      answer(*given == "ok");
      return;
    }
    ask_confirm(main_window(), title, text, std::move(answer));
  }

  void pick_folder_impl(const std::string& title, const std::string& start,
                        std::function<void(std::optional<std::string>)> answer) override {
    if (auto given = test_answer("folder", title, start)) {
      answer(given->empty() ? std::nullopt : std::optional(*given));
      return;
    }
    ask_folder(main_window(), title, start, std::move(answer));
  }

  void save_file_dialog_impl(const std::string& title, const std::string& suggested_name,
                             const std::optional<FileFilter>& filter,
                             std::function<void(std::optional<std::string>)> answer) override {
    if (auto given = test_answer("save", title, suggested_name)) {
      answer(given->empty() ? std::nullopt : std::optional(*given));
      return;
    }
    ask_save_file(main_window(), title, suggested_name, filter, std::move(answer));
  }

  void message_box_impl(const MessageBox& box,
                        std::function<void(std::optional<int>)> answer) override {
    GtkWindow* parent = main_window();
    if (!parent) return answer(std::nullopt);
    // Leaves the minimised state and takes the focus, so the question is seen.
    gtk_window_present(parent);
    if (auto given = test_answer(message_kind_name(box.kind), box.title, box.text)) {
      // Tests answer with a button's label; a one-button message takes any answer.
      int chosen = -1;
      for (size_t i = 0; i < box.buttons.size(); ++i)
        if (box.buttons[i] == *given) chosen = static_cast<int>(i);
      if (chosen < 0 && box.buttons.size() == 1 && !given->empty()) chosen = 0;
      return answer(chosen);
    }
    show_message_box(parent, box, [answer = std::move(answer)](int chosen) { answer(chosen); });
  }

  bool automated_impl() const override { return automation_.has_value(); }

  std::shared_ptr<download::Client> downloads_impl() override { return download::curl_client(); }

  bool print_window_impl(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    if (automation_) {
      // Tests see the request; the system's print dialog is not theirs to drive.
      automation_->printed.push_back(label);
      return true;
    }
    print_page(it->second->view, it->second->window);
    return true;
  }

  void set_menu_impl(std::vector<Submenu> menu,
                     std::function<void(const std::string&)> on_item) override {
    menu_.submenus = std::move(menu);
    menu_.on_item = std::move(on_item);
  }

  std::optional<std::string> ui_file_impl(const std::string& path) override {
    return embedded_ui_file(path);
  }

  void open_external_url_impl(const std::string& url) override {
    if (automation_) {
      // Tests observe the request instead of launching a browser.
      automation_->opened.push_back(url);
      return;
    }
    open_with_desktop(url);
  }

 private:
  std::optional<std::string> test_answer(const char* kind, const std::string& title,
                                         const std::string& text) {
    if (!automation_) return std::nullopt;
    return take_test_answer(*automation_, kind, title, text);
  }

  GtkWindow* main_window() {
    Window* main = gtk::main_window(windows_);
    return main ? main->window : nullptr;
  }

  WebKitWebView* main_view() {
    Window* main = gtk::main_window(windows_);
    return main ? main->view : nullptr;
  }

  // Carries a message of the page's bridge to the toolkit-neutral envelope
  // and its reply back. Nothing may unwind through the toolkit's C frames.
  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    try {
      PageMessage page;
      if (jsc_value_is_string(message)) {
        gchar* text = jsc_value_to_string(message);
        page.text = text;
        g_free(text);
      }
      WebKitWebView* view = self->main_view();
      const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
      if (uri) page.main_page = uri;
      // Held until the page is answered, which may come later from the main loop.
      JSCContext* context = jsc_value_get_context(message);
      g_object_ref(context);
      webkit_script_message_reply_ref(reply);
      auto release = [reply, context] {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      };
      self->answer_page_message(self->gate_, page,
                                {[reply, context, release](const std::string& envelope) {
                                   reply_text(reply, context, envelope);
                                   release();
                                 },
                                 [reply, release](const std::string& refusal) {
                                   webkit_script_message_reply_return_error_message(
                                       reply, refusal.c_str());
                                   release();
                                 }});
    } catch (const std::exception& e) {
      g_printerr("IPC message failed: %s\n", e.what());
    }
    return TRUE;
  }

  // The main window stays on the app: outside web links go to the desktop's
  // handler, every other navigation away from the app's origin is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    const std::string& own = window->origin;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (starts_with(uri, own) || uri == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    std::string scheme = lower_scheme(uri);
    if (scheme == "http" || scheme == "https" || scheme == "mailto")
      window->shell->open_external_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A request to close a window: the window manager's close button, and
  // through `close_window` the menu's Close Window and Quit and tests'
  // closeWindow. A guarded window asks its view to close, which runs the
  // page's before-unload handler; the view's "close" follows only when the
  // page lets go. Any other window goes at once (the default handler).
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (!window->guarded) return FALSE;
    if (!window->closing) {
      window->closing = true;
      // May close the view, and so free `window`, before it returns.
      webkit_web_view_try_close(window->view);
    }
    return TRUE;
  }

  // The page's before-unload guard asks whether to leave; every other kind
  // of script dialog keeps WebKit's handling (the bridge replaces alert and
  // confirm before the page runs). The answer comes later, so the dialog is
  // held until then.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
      return FALSE;
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<GtkShell*>(window->shell);
    webkit_script_dialog_ref(dialog);
    self->confirm_dialog(kLeaveTitle, kLeaveText,
                         [self, label = window->label, dialog](bool leave) {
                           webkit_script_dialog_confirm_set_confirmed(dialog, leave);
                           webkit_script_dialog_close(dialog);
                           webkit_script_dialog_unref(dialog);
                           // Settled either way: on leaving, the view's "close" is on its way.
                           auto it = self->windows_.find(label);
                           if (it != self->windows_.end()) it->second->closing = false;
                         });
    return TRUE;
  }

  // Every way a window ends passes here: its view closed (see above), or it
  // was destroyed at once (a window without a guard). The main window's end
  // ends the app.
  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<GtkShell*>(window->shell);
    self->windows_.erase(window->label);
    const bool main = window->label == "main";
    if (window->on_destroyed) window->on_destroyed();
    delete window;
    if (main) quit_app();
  }

  ShellOptions options_;
  IpcGate gate_;
  WebKitWebContext* context_;
  /// Drawing runs in software: the pages' decorative motion is stopped.
  bool still_motion_;
  AppMenu menu_;
  Windows windows_;
  /// Present only in an automated run.
  std::optional<Automation> automation_;
  Instance instance_;
};

}  // namespace

std::unique_ptr<Shell> create_shell(const ShellOptions& options, int& argc, char**& argv) {
  g_set_prgname(options.app_id.c_str());
  g_set_application_name("Scrivlet");
  if (!gtk_init_check(&argc, &argv)) return nullptr;
  // The icon the desktop entry names, installed in the icon theme.
  gtk_window_set_default_icon_name(options.app_id.c_str());
  return std::make_unique<GtkShell>(options);
}

}  // namespace scrivlet::platform
