#include "menu.h"

#include <nlohmann/json.hpp>

#include "updater.h"

namespace scrivlet::menu {

using platform::MenuItem;
using platform::StandardItem;

const char* const kShortcutsText =
    "New Project — CmdOrCtrl+N\n"
    "Reload — CmdOrCtrl+R\n"
    "Quick Search — CmdOrCtrl+K\n"
    "Find in document — CmdOrCtrl+F\n"
    "Save (while editing) — CmdOrCtrl+S\n"
    "Toggle Fullscreen — Globe/Fn+F (macOS) / F11 (Windows)";

std::vector<platform::Submenu> build(std::string_view product_name) {
  auto standard = [](StandardItem kind) { return MenuItem{kind, "", "", ""}; };
  const MenuItem separator = standard(StandardItem::Separator);
  auto own = [](const char* id, const char* label, const char* accelerator = "") {
    return MenuItem{StandardItem::None, id, label, accelerator};
  };
  const std::string product(product_name);
  return {
      {product,
       {MenuItem{StandardItem::About, "", "About " + product, ""},
        own("check-for-updates", "Check for Updates…"), separator, standard(StandardItem::Services),
        separator, standard(StandardItem::Hide), standard(StandardItem::HideOthers),
        standard(StandardItem::ShowAll), separator, standard(StandardItem::Quit)}},
      {"File",
       {own("new-project", "New Project…", "CmdOrCtrl+N"), separator,
        standard(StandardItem::CloseWindow)}},
      {"Edit",
       {standard(StandardItem::Undo), standard(StandardItem::Redo), separator,
        standard(StandardItem::Cut), standard(StandardItem::Copy), standard(StandardItem::Paste),
        standard(StandardItem::SelectAll)}},
      {"View",
       {own("reload", "Reload", "CmdOrCtrl+R"), own("quick-search", "Quick Search…", "CmdOrCtrl+K"),
        separator, MenuItem{StandardItem::Fullscreen, "", "Toggle Fullscreen", ""}}},
      {"Window", {standard(StandardItem::Minimize), standard(StandardItem::Maximize)}, true, false},
      {"Help", {own("keyboard-shortcuts", "Keyboard Shortcuts")}, false, true},
  };
}

void handle_event(platform::Shell& shell, UpdateState& update, std::string_view id) {
  if (id == "new-project" || id == "reload" || id == "quick-search") {
    shell.focus_window("main");
    shell.emit("main", "menu-action", nlohmann::json(id).dump());
  } else if (id == "check-for-updates") {
    updater::start_menu_check(update);
  } else if (id == "keyboard-shortcuts") {
    shell.message_dialog("Keyboard Shortcuts", kShortcutsText);
  }
}

}  // namespace scrivlet::menu
