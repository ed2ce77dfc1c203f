// The application menu as a GTK menu bar at the top of the main window.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gtk/gtk_shared.h"

namespace scrivlet::platform::gtk {

/// The menu the app installed, and its own items once built.
struct AppMenu {
  std::vector<Submenu> submenus;
  /// Receives the id of every own item chosen.
  std::function<void(const std::string&)> on_item;
  /// The widgets of the own items by id, filled by `build_menubar`.
  std::map<std::string, GtkWidget*> own_items;
};

/// Builds the menu bar for `window`, with the accelerators of its items.
/// Standard items act on `window` by themselves; the platform's absent ones
/// (Services, Hide, …) are left out, and so are separators that would lead,
/// trail or double up.
GtkWidget* build_menubar(AppMenu& menu, Window& window);

/// The menu bar of `window` as built: each submenu's title and its items'
/// labels ("-" for a separator); an empty array when it has none.
nlohmann::json describe_menubar(GtkWindow* window);

}  // namespace scrivlet::platform::gtk
