// What the GTK backend's files share: a window as the shell keeps it, and
// the few GLib and WebKit chores more than one concern needs. Private to
// host/platform/gtk/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/shell.h"

namespace scrivlet::platform::gtk {

/// One top-level window with its web view. It lives from its creation until
/// its GTK window is destroyed.
struct Window {
  Shell* shell;
  std::string label;
  GtkWindow* window;
  WebKitWebView* view;
  /// Files from the desktop are being dragged over the view.
  bool dragging = false;
  /// Files were dropped; their paths are on their way.
  bool drop_pending = false;
  std::function<void()> on_loaded;
  std::function<void()> on_destroyed;
  /// The window's own origin, the only place its page may navigate to.
  std::string origin;
};

/// The open windows by label.
using Windows = std::map<std::string, Window*>;

/// Closes a window as the window manager's close button does: the default
/// delete-event handler destroys it, and the shell's destroy handler (in
/// gtk_shell.cpp, where every way a window ends is listed) lets it go.
inline void close_window(GtkWindow* window) { gtk_window_close(window); }

/// Leaves the main loop; the windows are not closed one by one.
inline void quit_app() { gtk_main_quit(); }

/// Runs a heap-allocated std::function<void()> once and frees it; a GLib
/// source callback for work handed to the main loop.
inline gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

/// Injects `source` into the top frame of every page, before the page's own scripts.
inline void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

/// Answers a script message with a text (the page's promise resolves with it).
inline void reply_text(WebKitScriptMessageReply* reply, JSCContext* context,
                       const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace scrivlet::platform::gtk
