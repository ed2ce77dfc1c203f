// Self-update. Until a release feed and its signing key are configured,
// checks only say so on standard error.
#pragma once

#include "state.h"

namespace scrivlet::updater {

/// Starts the check that runs once at start-up, on its own thread.
void start_startup_check(UpdateState& state);

/// Starts a check the user asked for from the menu, on its own thread.
void start_menu_check(UpdateState& state);

}  // namespace scrivlet::updater
