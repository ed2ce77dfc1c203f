// Start-up: the state objects, the schemes, the command table and the main
// window, in that order.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "launch.h"
#include "response.h"

namespace scrivlet {

namespace platform {
class Shell;
struct ShellOptions;
}  // namespace platform

namespace app {

inline constexpr char kProductName[] = "Scrivlet";
inline constexpr char kVersion[] = SCRIVLET_VERSION;
inline constexpr char kAppId[] = "dev.scrivlet.Scrivlet";
/// The scheme the user interface is served from.
inline constexpr char kAppScheme[] = "scrivlet";
inline constexpr char kAppOrigin[] = "scrivlet://localhost";

/// The per-user data directory: $XDG_DATA_HOME (else ~/.local/share)
/// joined with the application identifier.
Result<std::filesystem::path> app_data_dir();

/// The registry a person uses when nothing overrides it: projects.json in
/// ~/.local/share's application folder. Empty when HOME is not set.
std::filesystem::path default_registry();

/// The content-security policy of the main window.
std::string content_security_policy();

/// Answers a request for the embedded user interface. Paths that name no
/// file serve "index.html", so page routes survive a reload.
SchemeResponse serve_ui(const std::string& path,
                        const std::function<std::optional<std::string>(const std::string&)>& file);

/// MIME type by file extension, for the embedded user interface.
std::string ui_mime_type(const std::string& path);

/// The desktop shell, made by the window module, which only the window
/// modes load: the headless ones never load the toolkit. The module is
/// looked for beside the executable (a build tree), then in its installed
/// place relative to the executable. The error is a text for the user: the
/// module missing or unloadable, naming its path, or "the display cannot be
/// opened".
std::expected<std::unique_ptr<platform::Shell>, std::string> open_shell(
    const platform::ShellOptions& options, int& argc, char**& argv);

/// Builds and runs the application on `shell`; returns the exit status.
/// Failures end with "error while running Scrivlet" and the error's text.
/// The window opens on the last of `targets` (registered first when new);
/// later starts of the same registry hand their paths to it.
int run(platform::Shell& shell, const std::vector<launch::Target>& targets = {});

}  // namespace app
}  // namespace scrivlet
