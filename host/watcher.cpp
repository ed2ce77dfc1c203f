#include "watcher.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "markdown.h"
#include "projects.h"
#include "utf8.h"

namespace scrivlet {

using platform::FileEvent;
using platform::FileEventKind;

nlohmann::ordered_json to_json(const DocsChanged& changed) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["projectId"] = changed.project_id;
  out["paths"] = changed.paths;
  return out;
}

namespace watcher {
namespace {

// Paths that became quiet within this much of each other go out as one
// batch, so a generator's burst of files is one event rather than many.
constexpr std::chrono::milliseconds kBatchSlack{25};

bool has_no_extension(std::string_view name) { return name.find('.', 1) == std::string_view::npos; }

bool changes_entry(FileEventKind kind) {
  return kind == FileEventKind::Create || kind == FileEventKind::Modify ||
         kind == FileEventKind::Remove;
}

}  // namespace

std::vector<std::filesystem::path> watch_roots(const std::filesystem::path& folder) {
  // A trailing separator would leave an empty last component that no
  // reported path has.
  std::vector<std::filesystem::path> roots{folder.has_filename() ? folder : folder.parent_path()};
  std::error_code ec;
  auto canonical = std::filesystem::canonical(folder, ec);
  if (!ec && canonical != roots.front()) roots.push_back(std::move(canonical));
  return roots;
}

std::optional<std::string> relevant_path(const ChangeFilter& filter, const FileEvent& event) {
  if (event.kind == FileEventKind::Access || event.path.empty()) return std::nullopt;
  for (const auto& root : filter.roots) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), event.path.begin(), event.path.end());
    if (r != root.end()) continue;  // not below this root
    std::vector<std::string> parts;
    for (; p != event.path.end(); ++p) {
      const std::string& raw = p->native();
      if (raw.empty() || raw == "." || raw == ".." || raw.find('/') != std::string::npos)
        return std::nullopt;
      parts.push_back(utf8::lossy(raw));
    }
    if (parts.empty()) return std::nullopt;  // the root itself

    std::string rel;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (!rel.empty()) rel += '/';
      rel += parts[i];
      if (markdown::is_excluded_dir(parts[i], rel, filter.excluded)) return std::nullopt;
    }
    const std::string& name = parts.back();
    if (!rel.empty()) rel += '/';
    rel += name;

    if (name.ends_with(".md")) return rel;
    if (!changes_entry(event.kind)) return std::nullopt;
    // A folder that left: documents below it went with it, whether the path
    // is now empty or holds a link or a file.
    if (event.kind == FileEventKind::Remove && event.folder)
      return markdown::is_excluded_dir(name, rel, filter.excluded) ? std::nullopt
                                                                   : std::optional(rel);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(event.path, ec);
    const bool gone = ec || status.type() == std::filesystem::file_type::not_found;
    if (!gone && status.type() != std::filesystem::file_type::directory) return std::nullopt;
    // What is no longer there is taken for a removed folder when its name
    // looks like one.
    if (gone && !has_no_extension(name)) return std::nullopt;
    if (markdown::is_excluded_dir(name, rel, filter.excluded)) return std::nullopt;
    return rel;
  }
  return std::nullopt;
}

std::optional<DocsChanged> handle_batch(const ChangeFilter& filter,
                                        const std::vector<FileEvent>& batch) {
  std::set<std::string> paths;
  for (const auto& event : batch)
    if (auto rel = relevant_path(filter, event)) paths.insert(std::move(*rel));
  if (paths.empty()) return std::nullopt;
  return DocsChanged{filter.project_id, {paths.begin(), paths.end()}};
}

/// The file-event stream and the debouncer between it and the sink. Each
/// path is held until no event has touched it for the quiet time; then it
/// goes out with the others that are due, as one batch.
class DebouncedWatcher {
 public:
  DebouncedWatcher(ChangeFilter filter, DocsChangedSink sink)
      : filter_(std::move(filter)), sink_(std::move(sink)), thread_([this] { run(); }) {}

  ~DebouncedWatcher() {
    stream_.reset();  // no event arrives after this
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  Result<void> start(const std::filesystem::path& folder, platform::FileEventOptions options) {
    auto stream = platform::watch_recursive(folder, std::move(options),
                                            [this](FileEvent event) { add(std::move(event)); });
    if (!stream) return std::unexpected(stream.error());
    stream_ = std::move(*stream);
    return {};
  }

  std::size_t watch_count() const { return stream_ ? stream_->watch_count() : 0; }
  bool alive() const { return stream_ && stream_->alive(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    FileEventKind kind;
    Clock::time_point due;
    // A folder left the path at some point of the burst; what came after
    // (a link or a file put in its place) does not hide that.
    bool folder_left = false;
  };

  void add(FileEvent event) {
    const auto due = Clock::now() + kQuietTime;
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      was_empty = pending_.empty();
      auto [it, inserted] = pending_.try_emplace(event.path.native(), Pending{event.kind, due});
      if (!inserted) {
        // A later read of the file does not hide an earlier change to it.
        if (event.kind != FileEventKind::Access) it->second.kind = event.kind;
        it->second.due = due;
      }
      if (event.kind == FileEventKind::Remove && event.folder) it->second.folder_left = true;
    }
    // Later events are due later than what is pending, so only the first
    // one changes when the thread must wake.
    if (was_empty) wake_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (pending_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto earliest = Clock::time_point::max();
      for (const auto& [path, p] : pending_) earliest = std::min(earliest, p.due);
      // A lone change goes out as soon as it is due; one with company due
      // shortly after waits for it, never past the slack.
      auto ready = earliest;
      for (const auto& [path, p] : pending_)
        if (p.due <= earliest + kBatchSlack) ready = std::max(ready, p.due);
      const auto now = Clock::now();
      if (now < ready) {
        wake_.wait_until(lock, ready);
        continue;
      }
      std::vector<FileEvent> batch;
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.due <= now) {
          const Pending& p = it->second;
          batch.push_back(p.folder_left
                              ? FileEvent{FileEventKind::Remove, it->first, /*folder=*/true}
                              : FileEvent{p.kind, it->first});
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      lock.unlock();
      deliver(batch);
      lock.lock();
    }
  }

  void deliver(const std::vector<FileEvent>& batch) {
    auto changed = handle_batch(filter_, batch);
    if (!changed || !sink_) return;
    try {
      sink_(*changed);
    } catch (...) {
      // A failed emission is dropped; the watch goes on.
    }
  }

  const ChangeFilter filter_;
  const DocsChangedSink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::unordered_map<std::string, Pending> pending_;
  std::thread thread_;
  std::unique_ptr<platform::FileEventStream> stream_;
};

}  // namespace watcher

WatchState::WatchState() = default;
WatchState::~WatchState() = default;

ActiveWatch::ActiveWatch() = default;
ActiveWatch::~ActiveWatch() = default;

std::size_t ActiveWatch::watch_count() const { return debouncer ? debouncer->watch_count() : 0; }
bool ActiveWatch::alive() const { return debouncer && debouncer->alive(); }

Result<std::unique_ptr<ActiveWatch>> start_watch(const Project& project, DocsChangedSink sink,
                                                 platform::FileEventOptions options) {
  auto excluded = projects::normalize_excluded_folders(project.excluded_markdown_folders);
  watcher::ChangeFilter filter{
      project.id, watcher::watch_roots(project.folder_path), {excluded.begin(), excluded.end()}};
  // Changes inside skipped folders would be filtered out anyway; watching
  // them (node_modules above all) only uses up the system's watches.
  options.skip_folder = [skip = filter.excluded](std::string_view name, std::string_view rel) {
    return markdown::is_excluded_dir(name, rel, skip);
  };
  auto debouncer = std::make_unique<watcher::DebouncedWatcher>(std::move(filter), sink);
  if (auto started = debouncer->start(project.folder_path, std::move(options)); !started)
    return std::unexpected(started.error());
  auto active = std::make_unique<ActiveWatch>();
  active->project_id = project.id;
  active->folder_path = project.folder_path;
  active->excluded_folders = std::move(excluded);
  active->sink = std::move(sink);
  active->debouncer = std::move(debouncer);
  return active;
}

namespace {

Result<void> watch_locked(std::unique_ptr<ActiveWatch>& active, const Project& project,
                          DocsChangedSink sink) {
  // A watch whose folder is gone or was replaced is not kept: asking again
  // is how the user gets a working watch back, or hears why there is none.
  if (active && active->project_id == project.id && active->folder_path == project.folder_path &&
      active->excluded_folders ==
          projects::normalize_excluded_folders(project.excluded_markdown_folders) &&
      active->alive())
    return {};
  active.reset();
  auto started = start_watch(project, std::move(sink));
  if (!started) return std::unexpected(started.error());
  active = std::move(*started);
  return {};
}

}  // namespace

Result<void> watch(WatchState& state, const Project& project, DocsChangedSink sink) {
  auto guard = state.active.lock();
  if (guard.poisoned()) return std::unexpected(ApiError::internal("Watcher lock poisoned"));
  return watch_locked(*guard, project, std::move(sink));
}

void unwatch(WatchState& state) {
  auto guard = state.active.lock();
  if (!guard.poisoned()) guard->reset();
}

std::optional<std::string> watched_project_id(WatchState& state) {
  auto guard = state.active.lock();
  if (guard.poisoned() || !*guard) return std::nullopt;
  return (*guard)->project_id;
}

// Both hooks decide and act under one hold of the lock, so a watch started
// in between by another command cannot be replaced by mistake.
void on_project_updated(WatchState& state, const Project& project) {
  auto guard = state.active.lock();
  if (guard.poisoned() || !*guard || (*guard)->project_id != project.id) return;
  if (!project.enabled) {
    guard->reset();
    return;
  }
  // A failure leaves nothing watched; the update itself still succeeds.
  DocsChangedSink sink = (*guard)->sink;
  (void)watch_locked(*guard, project, std::move(sink));
}

void on_project_deleted(WatchState& state, const std::string& project_id) {
  auto guard = state.active.lock();
  if (!guard.poisoned() && *guard && (*guard)->project_id == project_id) guard->reset();
}

}  // namespace scrivlet
