// GTK 3 + WebKitGTK 4.1 backend of the desktop shell.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/bridge_script.h"
#include "platform/rendering.h"
#include "platform/shell.h"

extern "C" GResource* scrivlet_ui_get_resource(void);

namespace scrivlet::platform {

namespace {

using nlohmann::json;

constexpr char kIpcHandler[] = "scrivlet";

constexpr const char* kFirstPaintScript = R"JS(
  return new Promise((resolve) => {
    const at = (entry) => resolve(performance.timeOrigin + entry.startTime);
    const seen = performance.getEntriesByName("first-contentful-paint")[0];
    if (seen) return at(seen);
    new PerformanceObserver((list) => {
      const entry = list.getEntriesByName("first-contentful-paint")[0];
      if (entry) at(entry);
    }).observe({ type: "paint", buffered: true });
  })
)JS";
constexpr char kTestHandler[] = "scrivletTest";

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

// Runs a std::function once on the main loop.
gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

void finish_request(WebKitURISchemeRequest* request, const SchemeResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, r.status, nullptr);
  if (!r.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!r.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const ShellOptions& options)
      : options_(options),
        gate_{random_token(), options.app_scheme + "://localhost/"},
        context_(webkit_web_context_get_default()),
        still_motion_(draws_in_software()) {
    auto* security = webkit_web_context_get_security_manager(context_);
    for (const char* scheme : {options_.app_scheme.c_str(), "project-asset", "export-preview"}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

 protected:
  int run_impl() override {
    gtk_main();
    return 0;
  }

  void quit_impl() override { gtk_main_quit(); }

  void register_scheme_impl(const std::string& scheme, SchemeHandler handler) override {
    auto* stored = new SchemeHandler(std::move(handler));
    webkit_web_context_register_uri_scheme(
        context_, scheme.c_str(), on_scheme_request, stored,
        [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
  }

  void create_window_impl(const WindowOptions& options) override {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const bool automated = options_.automation && options.label == "main";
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
    if (automated) {
      webkit_user_content_manager_register_script_message_handler_with_reply(content, kTestHandler,
                                                                             nullptr);
      std::string signal = std::string("script-message-with-reply-received::") + kTestHandler;
      g_signal_connect(content, signal.c_str(), G_CALLBACK(on_test_message), this);
      add_script(content, test_script(kTestHandler));
    }
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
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
    auto* entry = new Window{this, options.label, GTK_WINDOW(window), WEBKIT_WEB_VIEW(view)};
    entry->on_loaded = options.on_loaded;
    entry->origin = origin_of(options.url);
    entry->on_destroyed = options.on_destroyed;
    if (entry->on_loaded)
      g_signal_connect(view, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<Window*>(data)->on_loaded();
                       }),
                       entry);
    if (options.label == "main" && !menu_.empty()) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_box_pack_start(GTK_BOX(box), build_menubar(entry), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(window), box);
    } else {
      gtk_container_add(GTK_CONTAINER(window), view);
    }
    windows_[options.label] = entry;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), entry);
    // A page or an automation session asking to close the view closes its window.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    if (options.ipc) {
      // Files dragged in from the desktop become "drag-drop" events with
      // absolute paths; drags inside the page stay the web view's own.
      g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), entry);
      g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), entry);
      g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), entry);
      g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), entry);
    }

    if (options.ipc && g_getenv("SCRIVLET_REPORT_FIRST_PAINT"))
      g_signal_connect(view, "load-changed", G_CALLBACK(report_first_paint), nullptr);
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

  void message_dialog_impl(const std::string& title, const std::string& text) override {
    if (take_test_answer("message", title, text)) return;
    GtkWidget* dialog =
        gtk_message_dialog_new(main_window(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                               GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
  }

  void confirm_dialog_impl(const std::string& title, const std::string& text,
                           std::function<void(bool)> answer) override {
    if (auto given = take_test_answer("confirm", title, text)) {
      answer(*given == "ok");
      return;
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(main_window(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_OK_CANCEL, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    run_dialog(dialog, [answer = std::move(answer)](GtkDialog*, int response) {
      answer(response == GTK_RESPONSE_OK);
    });
  }

  void pick_folder_impl(const std::string& title, const std::string& start,
                        std::function<void(std::optional<std::string>)> answer) override {
    if (auto given = take_test_answer("folder", title, start)) {
      answer(given->empty() ? std::nullopt : std::optional(*given));
      return;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), main_window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (!start.empty())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    run_dialog(dialog, [answer = std::move(answer)](GtkDialog* d, int response) {
      answer(chosen_file(d, response));
    });
  }

  void save_file_dialog_impl(const std::string& title, const std::string& suggested_name,
                             const std::optional<FileFilter>& filter,
                             std::function<void(std::optional<std::string>)> answer) override {
    if (auto given = take_test_answer("save", title, suggested_name)) {
      answer(given->empty() ? std::nullopt : std::optional(*given));
      return;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
        "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
    if (filter) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter->name.c_str());
      gtk_file_filter_add_pattern(f, ("*." + filter->extension).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
    }
    run_dialog(dialog, [answer = std::move(answer)](GtkDialog* d, int response) {
      answer(chosen_file(d, response));
    });
  }

  bool print_window_impl(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    if (options_.automation) {
      // Tests see the request; the system's print dialog is not theirs to drive.
      test_printed_.push_back(label);
      return true;
    }
    WebKitPrintOperation* print = webkit_print_operation_new(it->second->view);
    webkit_print_operation_run_dialog(print, it->second->window);
    g_object_unref(print);
    return true;
  }

  void set_menu_impl(std::vector<Submenu> menu,
                     std::function<void(const std::string&)> on_item) override {
    menu_ = std::move(menu);
    on_menu_item_ = std::move(on_item);
  }

  std::optional<std::string> ui_file_impl(const std::string& path) override {
    std::string key = "/dev/scrivlet/ui/" + path;
    GBytes* bytes = g_resource_lookup_data(scrivlet_ui_get_resource(), key.c_str(),
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string content(data, size);
    g_bytes_unref(bytes);
    return content;
  }

  void open_external_url_impl(const std::string& url) override {
    if (options_.automation) {
      // Tests observe the request instead of launching a browser.
      test_opened_.push_back(url);
      return;
    }
    const gchar* argv[] = {"xdg-open", url.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                       nullptr, nullptr, &error)) {
      g_printerr("cannot open %s: %s\n", url.c_str(), error->message);
      g_error_free(error);
    }
  }

 private:
  struct Window {
    GtkShell* shell;
    std::string label;
    GtkWindow* window;
    WebKitWebView* view;
    bool dragging = false;
    bool drop_pending = false;
    std::function<void()> on_loaded;
    std::function<void()> on_destroyed;
    /// The window's own origin, the only place its page may navigate to.
    std::string origin;
  };

  using DialogDone = std::function<void(GtkDialog*, int)>;

  static void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  static std::optional<std::string> chosen_file(GtkDialog* dialog, int response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!name) return std::nullopt;
    std::string path = name;
    g_free(name);
    return path;
  }

  // Shows a dialog without a nested main loop; `done` runs once with the response.
  static void run_dialog(GtkWidget* dialog, DialogDone done) {
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
          (*static_cast<DialogDone*>(data))(d, response);
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        new DialogDone(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<DialogDone*>(data); }, GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
  }

  GtkWindow* main_window() {
    auto it = windows_.find("main");
    return it == windows_.end() ? nullptr : it->second->window;
  }

  // Under automation, dialogs are answered from the queue that tests fill,
  // and every dialog is recorded. Without a queued answer the real dialog shows.
  std::optional<std::string> take_test_answer(const char* kind, const std::string& title,
                                              const std::string& text) {
    if (!options_.automation) return std::nullopt;
    json record = {{"kind", kind}, {"title", title}, {"text", text}};
    std::optional<std::string> answer;
    if (!test_answers_.empty()) {
      answer = test_answers_.front();
      test_answers_.pop_front();
      record["answer"] = *answer;
    }
    test_dialogs_.push_back(record);
    return answer;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* handler = static_cast<SchemeHandler*>(data);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw && *raw ? raw : "/";
    g_object_ref(request);
    (*handler)(path, [request](SchemeResponse response) {
      auto* task = new std::function<void()>([request, response = std::move(response)] {
        finish_request(request, response);
        g_object_unref(request);
      });
      // Runs at once when already on the main thread, else from its loop.
      g_main_context_invoke(nullptr, run_posted, task);
    });
  }

  WebKitWebView* main_view() {
    auto it = windows_.find("main");
    return it == windows_.end() ? nullptr : it->second->view;
  }

  static void reply_text(WebKitScriptMessageReply* reply, JSCContext* context,
                         const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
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

  static gboolean on_test_message(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    JSCContext* context = jsc_value_get_context(message);
    gchar* text = jsc_value_to_string(message);
    json request = json::parse(text, nullptr, false);
    g_free(text);
    std::string op = request.is_object() ? request.value("op", "") : "";
    json result = nullptr;
    if (op == "answerDialogs" && request["answers"].is_array()) {
      for (const auto& a : request["answers"])
        self->test_answers_.push_back(a.is_string() ? a.get<std::string>() : "");
    } else if (op == "dialogs") {
      result = self->test_dialogs_;
    } else if (op == "openedUrls") {
      result = self->test_opened_;
    } else if (op == "activateMenuItem" && request["id"].is_string()) {
      auto it = self->menu_widgets_.find(request["id"].get<std::string>());
      if (it != self->menu_widgets_.end()) gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
      result = it != self->menu_widgets_.end();
    } else if (op == "printed") {
      result = self->test_printed_;
    } else if (op == "windows") {
      result = json::array();
      for (const auto& [label, w] : self->windows_)
        result.push_back(
            {{"label", label},
             {"title", gtk_window_get_title(w->window)},
             {"url", webkit_web_view_get_uri(w->view) ? webkit_web_view_get_uri(w->view) : ""}});
    } else if (op == "closeWindow" && request["label"].is_string()) {
      auto it = self->windows_.find(request["label"].get<std::string>());
      if (it != self->windows_.end()) gtk_widget_destroy(GTK_WIDGET(it->second->window));
    } else if (op == "menu") {
      result = self->describe_menu();
    } else if (op == "emit" && request["event"].is_string()) {
      self->emit("main", request["event"].get<std::string>(), request["payload"].dump());
    } else {
      webkit_script_message_reply_return_error_message(reply, "unknown test operation");
      return TRUE;
    }
    reply_text(reply, context, result.dump());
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

  // For the start-up benchmark: prints the wall-clock time (ms since the
  // epoch) of the page's first contentful paint on standard output.
  static void report_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(
        view, kFirstPaintScript, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, nullptr);
          if (!value) return;
          g_print("first-paint %.3f\n", jsc_value_to_double(value));
          g_object_unref(value);
        },
        nullptr);
  }

  struct MenuAction {
    GtkShell* shell;
    Window* window;
    MenuItem item;
  };

  static const char* standard_label(StandardItem kind) {
    switch (kind) {
      case StandardItem::Quit:
        return "Quit";
      case StandardItem::CloseWindow:
        return "Close Window";
      case StandardItem::Undo:
        return "Undo";
      case StandardItem::Redo:
        return "Redo";
      case StandardItem::Cut:
        return "Cut";
      case StandardItem::Copy:
        return "Copy";
      case StandardItem::Paste:
        return "Paste";
      case StandardItem::SelectAll:
        return "Select All";
      case StandardItem::Fullscreen:
        return "Toggle Fullscreen";
      case StandardItem::Minimize:
        return "Minimize";
      case StandardItem::Maximize:
        return "Maximize";
      default:
        return "";
    }
  }

  static const char* standard_accelerator(StandardItem kind) {
    switch (kind) {
      case StandardItem::Quit:
        return "<Control>q";
      case StandardItem::CloseWindow:
        return "<Control>w";
      case StandardItem::Undo:
        return "<Control>z";
      case StandardItem::Redo:
        return "<Control><Shift>z";
      case StandardItem::Cut:
        return "<Control>x";
      case StandardItem::Copy:
        return "<Control>c";
      case StandardItem::Paste:
        return "<Control>v";
      case StandardItem::SelectAll:
        return "<Control>a";
      case StandardItem::Fullscreen:
        return "F11";
      default:
        return "";
    }
  }

  // "CmdOrCtrl+N" in GTK's accelerator syntax.
  static std::string gtk_accelerator(const std::string& spec) {
    std::string result;
    size_t start = 0;
    for (;;) {
      size_t plus = spec.find('+', start);
      std::string part =
          spec.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (plus == std::string::npos) {
        for (auto& c : part) c = static_cast<char>(g_ascii_tolower(c));
        return result + part;
      }
      if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control")
        result += "<Control>";
      else if (part == "Shift")
        result += "<Shift>";
      else if (part == "Alt")
        result += "<Alt>";
      start = plus + 1;
    }
  }

  // The platform has no such item (they belong to other desktops).
  static bool absent_here(StandardItem kind) {
    return kind == StandardItem::Services || kind == StandardItem::Hide ||
           kind == StandardItem::HideOthers || kind == StandardItem::ShowAll;
  }

  GtkWidget* build_menubar(Window* window) {
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window->window, accel);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menu_) {
      GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
      GtkWidget* menu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(menu), accel);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
      GtkWidget* pending_separator = nullptr;
      bool any = false;
      for (const auto& item : submenu.items) {
        if (absent_here(item.standard)) continue;
        if (item.standard == StandardItem::Separator) {
          if (any && !pending_separator) pending_separator = gtk_separator_menu_item_new();
          continue;
        }
        if (pending_separator) gtk_menu_shell_append(GTK_MENU_SHELL(menu), pending_separator);
        pending_separator = nullptr;
        std::string label = item.label.empty() ? standard_label(item.standard) : item.label;
        GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
        std::string accelerator = item.standard == StandardItem::None
                                      ? gtk_accelerator(item.accelerator)
                                      : standard_accelerator(item.standard);
        guint key = 0;
        GdkModifierType mods{};
        if (!accelerator.empty()) gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
        if (key)
          gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_menu_activate), new MenuAction{this, window, item},
            [](gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); },
            GConnectFlags(0));
        if (item.standard == StandardItem::None) menu_widgets_[item.id] = widget;
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        any = true;
      }
      if (pending_separator)
        g_object_ref_sink(pending_separator), g_object_unref(pending_separator);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accel);
    return bar;
  }

  static void on_menu_activate(GtkMenuItem*, gpointer data) {
    auto* action = static_cast<MenuAction*>(data);
    GtkShell* self = action->shell;
    GtkWindow* window = action->window->window;
    WebKitWebView* view = action->window->view;
    auto edit = [view](const char* command) {
      webkit_web_view_execute_editing_command(view, command);
    };
    switch (action->item.standard) {
      case StandardItem::None:
        if (self->on_menu_item_) self->on_menu_item_(action->item.id);
        break;
      case StandardItem::About:
        gtk_show_about_dialog(window, "program-name", g_get_application_name(), nullptr);
        break;
      case StandardItem::Quit:
        gtk_main_quit();
        break;
      case StandardItem::CloseWindow:
        gtk_window_close(window);
        break;
      case StandardItem::Undo:
        edit(WEBKIT_EDITING_COMMAND_UNDO);
        break;
      case StandardItem::Redo:
        edit(WEBKIT_EDITING_COMMAND_REDO);
        break;
      case StandardItem::Cut:
        edit(WEBKIT_EDITING_COMMAND_CUT);
        break;
      case StandardItem::Copy:
        edit(WEBKIT_EDITING_COMMAND_COPY);
        break;
      case StandardItem::Paste:
        edit(WEBKIT_EDITING_COMMAND_PASTE);
        break;
      case StandardItem::SelectAll:
        edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
      case StandardItem::Fullscreen: {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
          gtk_window_unfullscreen(window);
        else
          gtk_window_fullscreen(window);
        break;
      }
      case StandardItem::Minimize:
        gtk_window_iconify(window);
        break;
      case StandardItem::Maximize:
        if (gtk_window_is_maximized(window))
          gtk_window_unmaximize(window);
        else
          gtk_window_maximize(window);
        break;
      default:
        break;
    }
  }

  static GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

  static bool carries_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
  }

  static void emit_drag(Window* window, const char* type, const json& paths = json::array()) {
    json payload = {{"type", type}, {"paths", paths}};
    window->shell->emit(window->label, "drag-drop", payload.dump());
  }

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                 gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (!carries_files(context)) return FALSE;
    emit_drag(window, window->dragging ? "over" : "enter");
    window->dragging = true;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (!window->dragging) return;
    window->dragging = false;
    emit_drag(window, "leave");
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (!carries_files(context)) return FALSE;
    window->drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (!window->drop_pending) return;
    window->drop_pending = false;
    window->dragging = false;
    json paths = json::array();
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.push_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    emit_drag(window, "drop", paths);
    gtk_drag_finish(context, TRUE, FALSE, time);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    GtkShell* self = window->shell;
    self->windows_.erase(window->label);
    const bool main = window->label == "main";
    if (window->on_destroyed) window->on_destroyed();
    delete window;
    if (main) gtk_main_quit();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Scrivlet");
    webkit_application_info_set_version(info, 0, 1, 3);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                       return static_cast<GtkShell*>(d)->main_view();
                     }),
                     data);
  }

  // The menu as built: each submenu's title and its items' labels ("-" for
  // a separator), for tests.
  json describe_menu() {
    json result = json::array();
    auto it = windows_.find("main");
    if (it == windows_.end()) return result;
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(it->second->window));
    if (!GTK_IS_BOX(box)) return result;
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = GTK_WIDGET(children->data);
    g_list_free(children);
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* t = tops; t; t = t->next) {
      json items = json::array();
      GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
      GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
      for (GList* e = entries; e; e = e->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(e->data)) {
          items.push_back("-");
          continue;
        }
        items.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)));
      }
      g_list_free(entries);
      result.push_back(
          {{"title", gtk_menu_item_get_label(GTK_MENU_ITEM(t->data))}, {"items", items}});
    }
    g_list_free(tops);
    return result;
  }

  ShellOptions options_;
  IpcGate gate_;
  std::vector<Submenu> menu_;
  std::function<void(const std::string&)> on_menu_item_;
  std::map<std::string, GtkWidget*> menu_widgets_;
  WebKitWebContext* context_;
  /// Drawing runs in software: the pages' decorative motion is stopped.
  bool still_motion_;
  std::map<std::string, Window*> windows_;
  std::deque<std::string> test_answers_;
  json test_dialogs_ = json::array();
  json test_opened_ = json::array();
  json test_printed_ = json::array();
};

}  // namespace

std::unique_ptr<Shell> create_shell(const ShellOptions& options, int& argc, char**& argv) {
  g_set_prgname(options.app_id.c_str());
  g_set_application_name("Scrivlet");
  if (!gtk_init_check(&argc, &argv)) return nullptr;
  return std::make_unique<GtkShell>(options);
}

}  // namespace scrivlet::platform
