// Desktop actions: what a dropped path is, showing a document in the file
// manager and opening it with the desktop's default application.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "error.h"

namespace scrivlet {

struct Project;

namespace shell {

/// `inspect_dropped_path`: {"path", "name", "isDirectory"}; every failure is
/// status 400 ("Dropped path must be absolute", or the system's text).
Result<nlohmann::ordered_json> inspect_dropped_path(const std::string& path);

/// Runs a program with `argv` (no shell; the program is looked up on PATH),
/// waits for it and fails with status 500 when it cannot start or does not
/// succeed: its trimmed standard error, else the quoted command line followed
/// by " failed". Output of children it leaves behind is not waited for.
Result<void> run(const std::vector<std::string>& argv);

/// "file://" URL of an absolute path, every byte but unreserved ones and "/"
/// percent-encoded.
std::string file_uri(const std::filesystem::path& file);

/// The desktop's default-application launcher for `file`.
std::vector<std::string> open_command(const std::filesystem::path& file);
/// The freedesktop file manager's "show and select these items" call.
std::vector<std::string> reveal_command(const std::filesystem::path& file);
/// Where no file manager answers that call: open the containing folder.
std::vector<std::string> reveal_fallback_command(const std::filesystem::path& file);

Result<void> reveal_in_file_manager(const std::filesystem::path& file);
Result<void> open_externally(const std::filesystem::path& file);

/// `reveal_markdown_file`: JSON null.
Result<nlohmann::ordered_json> reveal_markdown_file(const Project& project,
                                                    const std::string& path);
/// `open_markdown_file_externally`: JSON null.
Result<nlohmann::ordered_json> open_markdown_file_externally(const Project& project,
                                                             const std::string& path);

}  // namespace shell
}  // namespace scrivlet
