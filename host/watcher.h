// Watching the shown project: changed documents and folders are reported in
// debounced batches, each path once it has been quiet for 300 ms.
//
// At most one project is watched. The module knows nothing of windows: the
// caller hands in where the batches go (the main window's "docs-changed"
// event in the app, standard output in `scrivlet --watch`).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "error.h"
#include "platform/file_events.h"
#include "state.h"

namespace scrivlet {

struct Project;

/// The payload of "docs-changed": project-relative paths, each once, in
/// ascending byte order; never empty.
struct DocsChanged {
  std::string project_id;
  std::vector<std::string> paths;

  bool operator==(const DocsChanged&) const = default;
};
/// {"projectId": …, "paths": […]}.
nlohmann::ordered_json to_json(const DocsChanged& changed);

/// Where batches go. Called on the watcher's own thread, which holds no
/// host lock; it must not stop the watch it is called from.
using DocsChangedSink = std::function<void(const DocsChanged&)>;

namespace watcher {

inline constexpr std::chrono::milliseconds kQuietTime{300};

/// Decides which changes matter, fixed when the watch starts.
struct ChangeFilter {
  std::string project_id;
  /// The folder as registered, then its canonical form when that differs:
  /// systems that report real paths report them below the latter.
  std::vector<std::filesystem::path> roots;
  std::unordered_set<std::string> excluded;
};

/// The roots of a project folder.
std::vector<std::filesystem::path> watch_roots(const std::filesystem::path& folder);

/// The project-relative path that `event` reports, or nothing when the
/// change does not matter to the document list. Looks at the disk at most
/// once, and only for paths that are not Markdown documents.
std::optional<std::string> relevant_path(const ChangeFilter& filter,
                                         const platform::FileEvent& event);

/// The payload for one debounced batch, or nothing when no path matters.
std::optional<DocsChanged> handle_batch(const ChangeFilter& filter,
                                        const std::vector<platform::FileEvent>& batch);

class DebouncedWatcher;

}  // namespace watcher

/// The one running watch. Destroying it stops the watch.
struct ActiveWatch {
  ActiveWatch();
  ~ActiveWatch();

  std::string project_id;
  /// The folder exactly as registered.
  std::string folder_path;
  /// Normalised, in that order.
  std::vector<std::string> excluded_folders;
  /// Kept so that a restart after a project update reports to the same place.
  DocsChangedSink sink;
  std::unique_ptr<watcher::DebouncedWatcher> debouncer;

  /// Folders the system watches for this project.
  std::size_t watch_count() const;
  /// Whether the watch runs on the folder its path leads to now.
  bool alive() const;
};

/// Starts a watch of `project` outside any state object. `options` carries
/// the file-event stream's test seams; its folder filter is set here.
Result<std::unique_ptr<ActiveWatch>> start_watch(const Project& project, DocsChangedSink sink,
                                                 platform::FileEventOptions options = {});

/// Starts watching `project`, or keeps the running watch when its id, folder
/// and excluded folders are unchanged and it is alive. Failures (500) leave nothing watched:
/// "Watcher lock poisoned", or the watcher's own message.
Result<void> watch(WatchState& state, const Project& project, DocsChangedSink sink);

/// Stops watching; never fails.
void unwatch(WatchState& state);

/// The watched project, if any (none as well when the lock is poisoned).
std::optional<std::string> watched_project_id(WatchState& state);

/// Hooks of the registry's changing commands, called under the registry
/// lock: a change to the watched project restarts (with the same sink) or
/// stops its watch.
void on_project_updated(WatchState& state, const Project& project);
void on_project_deleted(WatchState& state, const std::string& project_id);

}  // namespace scrivlet
