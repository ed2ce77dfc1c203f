// The page-side half of the IPC channel, injected before any page script.
// Written once here; every toolkit backend injects the same text.
#pragma once

#include <string>

namespace scrivlet::platform {

/// Defines `window.__scrivlet` (invoke, upload, listen, pickFolder) and turns `alert` and
/// `confirm` into native dialogs. `handler` names the script message
/// handler; `token` is the per-run secret that the host checks on every
/// message, so frames that did not get this script cannot talk to the host.
std::string bridge_script(const std::string& handler, const std::string& token);

/// The test-only entry points, injected only under automation.
std::string test_script(const std::string& handler);

}  // namespace scrivlet::platform
