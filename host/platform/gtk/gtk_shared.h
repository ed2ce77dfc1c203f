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
  /// Its page may hold unsaved edits, so closing asks the page first; a
  /// window without the app's page (print preview) closes at once.
  bool guarded = false;
  /// A close request is with the page and not yet settled: further
  /// requests wait for it instead of asking the person twice.
  bool closing = false;
  std::function<void()> on_loaded;
  std::function<void()> on_destroyed;
  /// The window's own origin, the only place its page may navigate to.
  std::string origin;
};

/// The open windows by label.
using Windows = std::map<std::string, Window*>;

/// The window labelled "main", the one with the app's page, where events,
/// dialogs and the menu bar go; null when it is not open.
inline Window* main_window(const Windows& windows) {
  auto it = windows.find("main");
  return it == windows.end() ? nullptr : it->second;
}

/// Without a compositing manager (a bare X session, Xvfb) nothing keeps what
/// a popup covered, and a web view drawing in accelerated-compositing mode
/// leaves the uncovered area white until its page changes. Redrawing the
/// window once the popup has gone (`signal` of `popup`) brings it back.
inline void redraw_after(gpointer popup, const char* signal, GtkWindow* window) {
  g_signal_connect_object(popup, signal, G_CALLBACK(gtk_widget_queue_draw), window,
                          GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
}

/// Asks a window to close as the window manager's close button does, with
/// a delete event. The shell's handler (in gtk_shell.cpp, where every way a
/// window ends is listed) lets a guarded window's page decide; GTK drops
/// the request while a modal dialog holds the window.
inline void close_window(GtkWindow* window) { gtk_window_close(window); }

/// Leaves the main loop at once, asking no window.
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
