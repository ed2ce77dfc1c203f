// Native dialogs, printing and the desktop's handler for outside links.
// Dialogs never block: each shows without a nested main loop and answers
// through its callback on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace scrivlet::platform::gtk {

/// An information dialog with an OK button, over `parent` (may be null).
void show_message(GtkWindow* parent, const std::string& title, const std::string& text);

/// A message dialog with the box's buttons, modal over `parent`; `answer`
/// receives the chosen button's index, or -1 when it was closed without one.
void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(int)> answer);

/// An OK/Cancel question; `answer` receives true for OK.
void ask_confirm(GtkWindow* parent, const std::string& title, const std::string& text,
                 std::function<void(bool)> answer);

/// A folder chooser starting in `start` (when not empty); nothing when cancelled.
void ask_folder(GtkWindow* parent, const std::string& title, const std::string& start,
                std::function<void(std::optional<std::string>)> answer);

/// A save-file chooser that confirms overwriting; nothing when cancelled.
void ask_save_file(GtkWindow* parent, const std::string& title, const std::string& suggested_name,
                   const std::optional<FileFilter>& filter,
                   std::function<void(std::optional<std::string>)> answer);

/// The system's print dialog for the page of `view`.
void print_page(WebKitWebView* view, GtkWindow* window);

/// Hands `url` to the desktop's handler (xdg-open); a failure is reported
/// on standard error.
void open_with_desktop(const std::string& url);

}  // namespace scrivlet::platform::gtk
