/*
 * Describes the application's menu bar, turns accelerator strings into display labels for the
 * current platform, and handles menu clicks. build returns submenus that mix standard platform
 * items with the app's own items, each of which carries an id. handle_event receives those ids and
 * does one of three things: it forwards three of them to the "main" window as a "menu-action"
 * event, starts an update check, or shows the shortcut list that shortcuts_text builds through
 * key_label. The accelerators appear in both build and shortcuts_text, so a change to a shortcut
 * must be made in both places.
 */
#include "menu.h"

#include <nlohmann/json.hpp>

namespace scrivlet::menu {

using platform::MenuItem;
using platform::StandardItem;

// Chosen at compile time: Apple builds get symbol labels and all other builds get text labels.
KeyStyle native_key_style() {
#ifdef __APPLE__
  return KeyStyle::Apple;
#else
  return KeyStyle::Other;
#endif
}

// Works left to right on "+", rendering each modifier and then the final key unchanged; e.g.
// "CmdOrCtrl+Shift+K" gives "⌘⇧K" for Apple and "Ctrl+Shift+K" otherwise, while "Ctrl++" gives
// "⌃+". Empty input gives an empty string.
std::string key_label(std::string_view accelerator, KeyStyle style) {
  std::string out;
  while (!accelerator.empty()) {
    const size_t plus = accelerator.find('+');
    // A "+" of its own at the end is the key itself.
    const bool last = plus == std::string_view::npos || plus + 1 == accelerator.size();
    const std::string_view part = last ? accelerator : accelerator.substr(0, plus);
    if (last) {
      out += part;
      break;
    }
    // Apple symbols are joined with no separator, and an unknown modifier keeps its name followed
    // by "+".
    if (style == KeyStyle::Apple) {
      if (part == "CmdOrCtrl" || part == "Cmd")
        out += "⌘";
      else if (part == "Ctrl")
        out += "⌃";
      else if (part == "Alt")
        out += "⌥";
      else if (part == "Shift")
        out += "⇧";
      else
        out += std::string(part) + "+";
    } else {
      out += (part == "CmdOrCtrl" || part == "Cmd") ? std::string("Ctrl") : std::string(part);
      out += "+";
    }
    // This line is only reached when plus is a real index, because the last-part case breaks out
    // of the loop above.
    accelerator.remove_prefix(plus + 1);
  }
  return out;
}

// Each line reads label, dash, key label; the fullscreen line comes last and has no trailing
// newline.
std::string shortcuts_text(KeyStyle style) {
  static constexpr std::pair<const char*, const char*> kRows[] = {
      {"New Project", "CmdOrCtrl+N"},          {"Reload", "CmdOrCtrl+R"},
      {"Quick Search", "CmdOrCtrl+K"},         {"Find in document", "CmdOrCtrl+F"},
      {"Save (while editing)", "CmdOrCtrl+S"},
  };
  std::string text;
  for (const auto& [label, accelerator] : kRows)
    text += std::string(label) + " — " + key_label(accelerator, style) + "\n";
  // Each desktop's own full-screen key (the View menu's item).
  text += std::string("Toggle Fullscreen — ") + (style == KeyStyle::Apple ? "Fn+F" : "F11");
  return text;
}

std::vector<platform::Submenu> build(std::string_view product_name) {
  // Standard items carry no id, label or accelerator, so the platform supplies them.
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

// Ids not matched below are ignored.
void handle_event(platform::Shell& shell, updater::Updater& updates, std::string_view id) {
  if (id == "new-project" || id == "reload" || id == "quick-search") {
    shell.focus_window("main");
    // The id is sent as a JSON string, e.g. reload becomes "\"reload\"", after the main window has
    // been focused.
    shell.emit("main", "menu-action", nlohmann::json(id).dump());
  } else if (id == "check-for-updates") {
    updates.check_from_menu();
  } else if (id == "keyboard-shortcuts") {
    shell.message_dialog("Keyboard Shortcuts", shortcuts_text());
  }
}

}  // namespace scrivlet::menu
