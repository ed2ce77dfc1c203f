// The desktop shell as the rest of the host sees it: windows with a web
// view, custom URI schemes, the IPC channel, host events and native dialogs.
//
// Public methods are the API; each toolkit backend fills in the protected
// *_impl hooks. Nothing here names a toolkit type.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download.h"
#include "platform/ipc.h"
#include "response.h"

namespace scrivlet::platform {

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  /// The main window is the only one that gets the IPC bridge.
  bool ipc = false;
  /// Called on the main thread each time the window's page has loaded.
  std::function<void()> on_loaded;
  /// Called on the main thread once the window is gone.
  std::function<void()> on_destroyed;
};

/// One file-type filter of a save dialog.
struct FileFilter {
  std::string name;
  std::string extension;  // without the dot
};

/// What the page receives for one `invoke`.
struct IpcAnswer {
  bool ok;
  /// JSON text: the payload, or the rejection value (an envelope object or
  /// a JSON string holding a plain text).
  std::string json;
};

/// A scheme request is answered exactly once through its responder, which
/// may be called from any thread.
using Responder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(const std::string& path, Responder respond)>;
using IpcHandler = std::function<void(const std::string& command, const std::string& args_json,
                                      std::function<void(IpcAnswer)> answer)>;
/// Runs a command of an upload: its arguments, and its body to read (from
/// any one thread, while the upload is unanswered).
using UploadHandler = std::function<void(const std::string& command, const std::string& args_json,
                                         BodyReader body, std::function<void(IpcAnswer)> answer)>;

/// Items the platform provides itself, by their role.
enum class StandardItem {
  None,  // an item of the application's own
  Separator,
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
};

struct MenuItem {
  StandardItem standard = StandardItem::None;
  std::string id;           // own items only
  std::string label;        // own items, and standard items with a label of the app's
  std::string accelerator;  // e.g. "CmdOrCtrl+N"; empty for none
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
  bool windows_menu = false;
  bool help_menu = false;
};

enum class MessageKind { Info, Warning, Error, Question };

/// A message dialog: one button for the first three kinds, two for a
/// question (the first is the yes).
struct MessageBox {
  MessageKind kind = MessageKind::Info;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
};

struct ShellOptions {
  std::string app_id;
  /// The application's own scheme; the main window never leaves it.
  std::string app_scheme;
  /// The content-security policy sent with every page of the app's scheme.
  std::string content_security_policy;
  /// Hand the main window to a WebDriver session and open the test entry points.
  bool automation = false;
  /// The name under which this start answers later starts of the same
  /// registry; empty: it answers none.
  std::string instance_name;
  /// A start that finds its name taken hands over to the owner; one that
  /// may not (an automated run) runs alone instead.
  bool may_hand_over = true;
};

class Shell {
 public:
  virtual ~Shell() = default;

  /// Another start of the same registry owns the window: this start only
  /// hands over to it.
  bool is_remote() { return is_remote_impl(); }
  /// Gives the running start the absolute paths to open (none: it only
  /// comes to the front). False when they could not be sent.
  bool hand_over(const std::vector<std::string>& paths) { return hand_over_impl(paths); }
  /// Receives on the main thread the paths each later start hands over,
  /// an empty list when it had none.
  void set_open_handler(std::function<void(std::vector<std::string>)> handler) {
    set_open_handler_impl(std::move(handler));
  }

  /// Runs the event loop until the application quits.
  int run() { return run_impl(); }
  void quit() { quit_impl(); }

  void register_scheme(const std::string& scheme, SchemeHandler handler) {
    register_scheme_impl(scheme, std::move(handler));
  }
  void set_ipc_handler(IpcHandler handler) { ipc_handler_ = std::move(handler); }
  void set_upload_handler(UploadHandler handler) { upload_handler_ = std::move(handler); }
  void create_window(const WindowOptions& options) { create_window_impl(options); }
  /// Brings the window to the front and focuses it; false when it does not exist.
  bool focus_window(const std::string& label) { return focus_window_impl(label); }

  /// Sends a host event to the page of one window. Callable from any thread.
  void emit(const std::string& label, const std::string& event, const std::string& payload_json) {
    post([this, label, event, payload_json] { emit_impl(label, event, payload_json); });
  }
  /// Runs `task` on the main thread. Callable from any thread.
  void post(std::function<void()> task) { post_impl(std::move(task)); }

  // Native dialogs. Each answers through its callback on the main thread and
  // never blocks the caller.
  void message_dialog(const std::string& title, const std::string& text) {
    message_dialog_impl(title, text);
  }
  void confirm_dialog(const std::string& title, const std::string& text,
                      std::function<void(bool)> answer) {
    confirm_dialog_impl(title, text, std::move(answer));
  }
  void pick_folder(const std::string& title, const std::string& start,
                   std::function<void(std::optional<std::string>)> answer) {
    pick_folder_impl(title, start, std::move(answer));
  }
  void save_file_dialog(const std::string& title, const std::string& suggested_name,
                        const std::optional<FileFilter>& filter,
                        std::function<void(std::optional<std::string>)> answer) {
    save_file_dialog_impl(title, suggested_name, filter, std::move(answer));
  }

  /// Shows `box` over the main window, which is first raised and given the
  /// focus. `answer` receives the chosen button's index, -1 when the dialog
  /// was closed without one, or nothing when the main window is not open.
  /// Main thread only; never blocks.
  void message_box(const MessageBox& box, std::function<void(std::optional<int>)> answer) {
    message_box_impl(box, std::move(answer));
  }

  /// The HTTPS client of the self-updater, which the window module carries.
  std::shared_ptr<download::Client> downloads() { return downloads_impl(); }

  /// Whether a test drives this run (the app was started for automation).
  bool automated() const { return automated_impl(); }

  /// Opens the system's print dialog for the window's page; false when the
  /// window does not exist.
  bool print_window(const std::string& label) { return print_window_impl(label); }

  /// Installs the application menu; `on_item` receives the id of every own
  /// item chosen, on the main thread. Standard items act by themselves.
  void set_menu(std::vector<Submenu> menu, std::function<void(const std::string&)> on_item) {
    set_menu_impl(std::move(menu), std::move(on_item));
  }

  /// A file of the user interface compiled into the executable, or nothing.
  std::optional<std::string> ui_file(const std::string& path) { return ui_file_impl(path); }

  /// Opens an outside URL (http, https, mailto) with the desktop's handler.
  void open_external_url(const std::string& url) { open_external_url_impl(url); }

 protected:
  /// Answers one message of the page's bridge script; the backend only
  /// carries it in and the reply out. Refuses a message without the gate's
  /// token or while the main window shows another page, shows the bridge's
  /// dialogs, hands commands to the IPC handler, and answers a handler that
  /// throws with a 500 envelope. Defined in ipc.cpp.
  void answer_page_message(const IpcGate& gate, const PageMessage& message, PageReply reply);

  /// Answers one upload of the page's bridge (a POST to the app's own
  /// scheme) through `respond`: refused (403) unless it carries the gate's
  /// token and comes from the main window's web view while that shows the
  /// app's page; else the upload handler's answer, as the same envelope as
  /// `answer_page_message` gives, in a JSON response. Defined in ipc.cpp.
  void answer_page_upload(const IpcGate& gate, PageUpload upload, Responder respond);

  virtual bool is_remote_impl() = 0;
  virtual bool hand_over_impl(const std::vector<std::string>& paths) = 0;
  virtual void set_open_handler_impl(std::function<void(std::vector<std::string>)> handler) = 0;
  virtual int run_impl() = 0;
  virtual void quit_impl() = 0;
  virtual void register_scheme_impl(const std::string& scheme, SchemeHandler handler) = 0;
  virtual void create_window_impl(const WindowOptions& options) = 0;
  virtual bool focus_window_impl(const std::string& label) = 0;
  virtual void emit_impl(const std::string& label, const std::string& event,
                         const std::string& payload_json) = 0;
  virtual void post_impl(std::function<void()> task) = 0;
  virtual void message_dialog_impl(const std::string& title, const std::string& text) = 0;
  virtual void confirm_dialog_impl(const std::string& title, const std::string& text,
                                   std::function<void(bool)> answer) = 0;
  virtual void pick_folder_impl(const std::string& title, const std::string& start,
                                std::function<void(std::optional<std::string>)> answer) = 0;
  virtual void save_file_dialog_impl(const std::string& title, const std::string& suggested_name,
                                     const std::optional<FileFilter>& filter,
                                     std::function<void(std::optional<std::string>)> answer) = 0;
  virtual void message_box_impl(const MessageBox& box,
                                std::function<void(std::optional<int>)> answer) = 0;
  virtual bool automated_impl() const = 0;
  virtual std::shared_ptr<download::Client> downloads_impl() = 0;
  virtual bool print_window_impl(const std::string& label) = 0;
  virtual void open_external_url_impl(const std::string& url) = 0;
  virtual std::optional<std::string> ui_file_impl(const std::string& path) = 0;
  virtual void set_menu_impl(std::vector<Submenu> menu,
                             std::function<void(const std::string&)> on_item) = 0;

 private:
  IpcHandler ipc_handler_;
  UploadHandler upload_handler_;
};

/// The toolkit's shell. `argc`/`argv` go to the toolkit's own option parsing.
/// The window module exports it under this plain name, its only export; the
/// executable finds it there when a window is needed.
extern "C" [[gnu::visibility("default")]] std::unique_ptr<Shell> create_shell(
    const ShellOptions& options, int& argc, char**& argv);

/// The type of `create_shell`, for the lookup by name.
using CreateShell = decltype(&create_shell);

}  // namespace scrivlet::platform
