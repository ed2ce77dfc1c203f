// What `scrivlet PATH…` opens: the paths a person gives on the command line
// (or the launcher passes for a desktop entry's %F), checked before anything
// is registered, and the registration of the folders they name.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "error.h"

namespace scrivlet::launch {

/// One path of the command line, made absolute and checked.
struct Target {
  /// The folder to show as a project.
  std::filesystem::path folder;
  /// The Markdown file to open in it, absolute; empty for a folder.
  std::filesystem::path document;

  bool operator==(const Target&) const = default;
};

/// A folder, or a ".md" file (opened in its folder's project). Relative
/// paths are taken from `cwd`. The error is a line for the person who typed
/// the path: it does not exist, or is neither a folder nor a Markdown file.
std::expected<Target, std::string> classify(const std::string& arg,
                                            const std::filesystem::path& cwd);

/// Every argument classified, or the first error: nothing is registered
/// when one path is wrong.
std::expected<std::vector<Target>, std::string> classify_all(const std::vector<std::string>& args,
                                                             const std::filesystem::path& cwd);

/// What the window shows once the targets are registered.
struct Opened {
  std::string project_id;
  /// Project-relative path of the document to open; empty for the project's start.
  std::string document;

  bool operator==(const Opened&) const = default;
};

/// Registers each target's folder that is not yet a project, named after
/// the folder as the projects page names it, and answers the last target.
/// A document inside a folder that is already registered, however deep,
/// opens in that project. The caller holds the registry lock.
Result<Opened> open_targets(const std::filesystem::path& registry,
                            const std::vector<Target>& targets);

/// The page route that shows `opened`, with the project to make active.
std::string page_route(const Opened& opened);

/// The name under which the running window answers later starts. Starts
/// that share a registry share the window: the user's own registry uses
/// `app_id` itself; any other registry (a test's, a second profile's) gets
/// a name of its own derived from its path, so such runs never reach the
/// user's window, nor each other.
std::string instance_id(const std::string& app_id, const std::filesystem::path& registry,
                        const std::filesystem::path& default_registry);

}  // namespace scrivlet::launch
