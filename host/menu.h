// The application menu: its layout, and what the application's own items do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "state.h"

namespace scrivlet::menu {

/// The text of the keyboard-shortcuts dialog.
extern const char* const kShortcutsText;

/// The menu bar, in order, named after the product.
std::vector<platform::Submenu> build(std::string_view product_name);

/// Acts on a chosen item of the application's own. Never fails.
void handle_event(platform::Shell& shell, UpdateState& update, std::string_view id);

}  // namespace scrivlet::menu
