// Files dragged in from the desktop, as "drag-drop" events to the window's
// page.
#pragma once

#include "platform/gtk/gtk_shared.h"

namespace scrivlet::platform::gtk {

/// Turns drags of files from the desktop over the window's view into
/// "drag-drop" events ("enter", "over", "leave", "drop" with absolute
/// paths). Drags inside the page stay the web view's own.
void accept_file_drops(Window& window);

}  // namespace scrivlet::platform::gtk
