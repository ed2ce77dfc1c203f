// The application menu: its layout, and what the application's own items do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "updater.h"

namespace scrivlet::menu {

/// How a platform writes its keys: "⌘N" on Apple's, "Ctrl+N" elsewhere.
enum class KeyStyle { Apple, Other };

/// The key style of the platform the host runs on.
KeyStyle native_key_style();

/// An accelerator of the menu ("CmdOrCtrl+N") as the platform writes it.
std::string key_label(std::string_view accelerator, KeyStyle style);

/// The text of the keyboard-shortcuts dialog, in the platform's keys.
std::string shortcuts_text(KeyStyle style = native_key_style());

/// The menu bar, in order, named after the product.
std::vector<platform::Submenu> build(std::string_view product_name);

/// Acts on a chosen item of the application's own. Never fails.
void handle_event(platform::Shell& shell, updater::Updater& updates, std::string_view id);

}  // namespace scrivlet::menu
