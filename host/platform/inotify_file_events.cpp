// The file-event stream on Linux: one inotify watch per folder.
//
// inotify is not recursive, so the tree is walked and every folder gets its
// own watch; folders that appear later are watched when their creation is
// read. Folders are opened beneath the project's descriptor with no link
// allowed on the way, and the watch is placed on the opened descriptor
// itself (through /proc/self/fd), so a folder swapped for a link between
// the listing and the watch cannot pull a watch outside the project.
//
// Those watches follow folders, not paths: when the project folder itself is
// removed, moved away or replaced (a clone or a generator putting a new tree
// in place), they would go on watching the old folder or nothing at all.
// So every folder on the way to the project folder is watched for the one
// name that leads on, and each change to such a name checks which folder
// the path now reaches.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "folder_walk.h"
#include "fsutil.h"
#include "platform/file_events.h"
#include "safe_open.h"

namespace scrivlet::platform {
namespace {

using safe_open::Fd;

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;
// The project folder also tells when it goes itself.
constexpr std::uint32_t kRootMask = kWatchMask | IN_DELETE_SELF | IN_MOVE_SELF;
// The folders above it: entries coming and going, and the folder going.
// IN_MASK_ADD, since the same folder may be met on two ways (the path as
// given and its canonical form).
constexpr std::uint32_t kGuardMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

std::error_code errno_code(int e = errno) { return {e, std::system_category()}; }

std::string join(const std::string& rel, std::string_view name) {
  if (rel.empty()) return std::string(name);
  std::string out;
  out.reserve(rel.size() + 1 + name.size());
  out.append(rel).append("/").append(name);
  return out;
}

std::string read_sysctl(const char* file) {
  std::ifstream in(file);
  std::string value;
  in >> value;
  return value;
}

std::string watch_limit_message() {
  const std::string current = read_sysctl("/proc/sys/fs/inotify/max_user_watches");
  std::string raised = "524288";
  if (!current.empty() && current.find_first_not_of("0123456789") == std::string::npos &&
      current.size() < 18 && std::stoull(current) >= 524288)
    raised = std::to_string(std::stoull(current) * 2);
  return "Cannot watch every folder of the project: the system's limit of watched folders "
         "(fs.inotify.max_user_watches = " +
         (current.empty() ? std::string("unknown") : current) +
         ") is reached. Raise it with `sudo sysctl fs.inotify.max_user_watches=" + raised +
         "` (put the setting in /etc/sysctl.d/ to keep it), or exclude large folders from "
         "the project.";
}

std::string instance_limit_message() {
  return "Cannot start watching: the system's limit of file watchers "
         "(fs.inotify.max_user_instances = " +
         read_sysctl("/proc/sys/fs/inotify/max_user_instances") +
         ") is reached. Raise it with `sudo sysctl fs.inotify.max_user_instances=512`.";
}

class InotifyStream final : public FileEventStream {
 public:
  InotifyStream(std::filesystem::path root, FileEventOptions options, FileEventSink sink)
      : root_(std::move(root)), options_(std::move(options)), sink_(std::move(sink)) {}

  ~InotifyStream() override {
    stop_ = true;
    if (wake_) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
  }

  std::size_t watch_count() const override { return count_; }

  bool alive() const override {
    if (!running_ || !rooted_) return false;
    struct stat st {};
    return ::stat(root_.c_str(), &st) == 0 && st.st_dev == root_dev_ && st.st_ino == root_ino_;
  }

  Result<void> start() {
    auto root = safe_open::open_root(root_);
    if (!root) return std::unexpected(ApiError::io(root.error()));
    if (!take_root(std::move(*root))) return std::unexpected(ApiError::io(errno_code()));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return std::unexpected(ApiError::io(errno_code()));
    wake_ = Fd(wake);
    if (auto started = open_queue(); !started) return started;
    if (auto placed = place_tree("", Listing::Silent); !placed) return placed;
    guard_path();
    running_ = true;
    thread_ = std::thread([this] {
      run();
      running_ = false;
    });
    return {};
  }

 private:
  // What a listing of newly watched folders reports.
  enum class Listing {
    Silent,          // the start, a rescan
    ReportContents,  // a new folder: its entries may predate the watch
  };

  Result<void> open_queue() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE) return std::unexpected(ApiError::internal(instance_limit_message()));
      return std::unexpected(ApiError::io(errno_code()));
    }
    queue_ = Fd(fd);
    rel_of_.clear();
    wd_of_.clear();
    guards_.clear();
    count_ = 0;
    return {};
  }

  // Makes `fd` the project folder; false when it cannot be examined.
  bool take_root(Fd fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    root_fd_ = std::move(fd);
    root_dev_ = st.st_dev;
    root_ino_ = st.st_ino;
    rooted_ = true;
    return true;
  }

  bool is_root(int fd) const {
    struct stat st {};
    return rooted_ && ::fstat(fd, &st) == 0 && st.st_dev == root_dev_ && st.st_ino == root_ino_;
  }

  // Watches each folder above the project folder for the name that leads
  // on to it, along the path as given and along its canonical form (a link
  // on the way may be swapped too). Folders that do not exist, or may not
  // be watched, are passed over; they are tried again at the next change.
  void guard_path() {
    std::unordered_map<int, std::set<std::string>> next;
    auto guard = [&](const std::filesystem::path& path) {
      std::filesystem::path above;
      for (const auto& part : path) {
        if (part.empty()) continue;  // a trailing separator
        if (!above.empty() && part.native() != "/") {
          const int wd = ::inotify_add_watch(queue_.get(), above.c_str(), kGuardMask);
          if (wd >= 0) next[wd].insert(part.native());
        }
        above /= part;
      }
    };
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(root_, ec);
    if (!ec) guard(absolute);
    const auto canonical = std::filesystem::canonical(root_, ec);
    if (!ec && canonical != absolute) guard(canonical);
    for (const auto& [wd, names] : guards_)
      if (!next.contains(wd) && !rel_of_.contains(wd)) ::inotify_rm_watch(queue_.get(), wd);
    guards_ = std::move(next);
  }

  // Whether an event on a guard watch may have changed what the path reaches.
  bool moves_the_path(const inotify_event& ev) const {
    auto it = guards_.find(ev.wd);
    if (it == guards_.end()) return false;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) return true;
    return ev.len > 0 && it->second.contains(ev.name);
  }

  // Makes the watches follow the folder the path reaches now. When that is
  // another folder than before, or none, the old one's top level is reported
  // and its watches dropped; when there is one, it is watched and its top
  // level reported, like a rescan. `lost`: every watch is gone already, so
  // the tree is placed anew even when the folder is the same.
  void follow_root(bool lost) {
    guard_path();
    auto now = safe_open::open_root(root_);
    const bool same = now && is_root(now->get());
    if (same && !lost) return;
    if (rooted_ && !same) {
      report_top_level(FileEventKind::Remove);
      drop_tree();
      root_fd_ = Fd();
      rooted_ = false;
    }
    if (!now) return;  // until a folder is there again
    if (!same && !take_root(std::move(*now))) return;
    place_tree("", Listing::Silent);
    report_top_level(FileEventKind::Modify);
  }

  // Stops watching every folder of the project.
  void drop_tree() {
    for (const auto& [wd, rel] : rel_of_)
      if (!guards_.contains(wd)) ::inotify_rm_watch(queue_.get(), wd);
    rel_of_.clear();
    wd_of_.clear();
    count_ = 0;
  }

  // Reports every entry of the project folder's top level.
  void report_top_level(FileEventKind kind) {
    const int fd = ::openat(root_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const Fd dir(fd);
    const std::size_t used = listing_.read(dir.get());
    for (std::size_t off = 0; off < used;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing_.data() + off);
      off += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      emit(kind, std::string(name), entry->d_type == DT_DIR);
    }
  }

  void emit(FileEventKind kind, const std::string& rel, bool folder = false) {
    sink_({kind, root_ / rel, folder});
  }

  bool skipped(std::string_view name, std::string_view rel) const {
    return options_.skip_folder && options_.skip_folder(name, rel);
  }

  void remember(int wd, const std::string& rel) {
    // The kernel answers an inode that is already watched with its old
    // descriptor; the folder now lives at `rel`.
    if (auto old = rel_of_.find(wd); old != rel_of_.end() && old->second != rel)
      wd_of_.erase(old->second);
    if (auto old = wd_of_.find(rel); old != wd_of_.end() && old->second != wd)
      rel_of_.erase(old->second);
    rel_of_[wd] = rel;
    wd_of_[rel] = wd;
    count_ = rel_of_.size();
  }

  void forget(int wd) {
    auto it = rel_of_.find(wd);
    if (it == rel_of_.end()) return;
    if (auto back = wd_of_.find(it->second); back != wd_of_.end() && back->second == wd)
      wd_of_.erase(back);
    rel_of_.erase(it);
    count_ = rel_of_.size();
  }

  // Stops watching `rel` and every folder below it.
  void forget_tree(const std::string& rel) {
    auto drop = [this](std::map<std::string, int>::iterator first,
                       std::map<std::string, int>::iterator last) {
      for (auto it = first; it != last; ++it) {
        ::inotify_rm_watch(queue_.get(), it->second);
        rel_of_.erase(it->second);
      }
      wd_of_.erase(first, last);
    };
    if (auto it = wd_of_.find(rel); it != wd_of_.end()) drop(it, std::next(it));
    // Paths below `rel` sort together: they all begin with "rel/", and '0'
    // is the character right after '/'.
    drop(wd_of_.lower_bound(rel + "/"), wd_of_.lower_bound(rel + "0"));
    count_ = rel_of_.size();
  }

  // Errors of placing one watch: the limit is the caller's business, a
  // folder that vanished or refuses us is simply not watched.
  enum class Placed { Ok, Gone, Limit };

  Placed add_watch(int dir_fd, const std::string& rel, std::error_code& error) {
    if (count_ >= options_.watch_limit) return Placed::Limit;
    const int wd = ::inotify_add_watch(queue_.get(), safe_open::FdPath(dir_fd).c_str(),
                                       rel.empty() ? kRootMask : kWatchMask);
    if (wd < 0) {
      if (errno == ENOSPC) return Placed::Limit;
      error = errno_code();
      return Placed::Gone;
    }
    remember(wd, rel);
    return Placed::Ok;
  }

  void report_limit_once() {
    if (limit_reported_) return;
    limit_reported_ = true;
    std::fprintf(stderr, "[watcher] %s\n", watch_limit_message().c_str());
    std::fflush(stderr);
  }

  // A folder waiting for its watch. It is opened relative to its parent,
  // whose descriptor its siblings share and which closes once the last of
  // them is open: a lookup of one name per folder, never a path from the top.
  // Deep down (no `parent`) it is looked up from the project folder instead,
  // since the walk keeps a parent open for each level whose folders are not
  // all opened yet, and a very deep tree would run out of descriptors.
  struct Pending {
    std::shared_ptr<Fd> parent;
    std::string name;
    std::string rel;
    std::size_t depth;
  };
  static constexpr std::size_t kOpenParentsDepth = 64;

  // Opens a folder of the walk. No link is followed: the folder may have
  // been swapped for one since its parent was listed.
  Fd open_pending(const Pending& folder) const {
    if (!folder.parent) {
      auto opened = safe_open::open_beneath(root_fd_.get(), folder.rel,
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW,
                                            RESOLVE_NO_SYMLINKS);
      return opened ? std::move(*opened) : Fd();
    }
    const int fd = ::openat(folder.parent->get(), folder.name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return Fd(fd);
  }

  // Watches `top` and every folder below it that is not skipped. Each
  // folder is watched before it is listed, so an entry made in between
  // shows up either in the listing or as an event. At the start every
  // failure to watch is fatal; later, a folder that cannot be watched is
  // passed over and the rest goes on.
  //
  // Large projects have tens of thousands of folders, so each costs only
  // its open, its watch, the listing (one read that fills and one that
  // finds the end) and its close.
  Result<void> place_tree(const std::string& top, Listing listing) {
    // Set before the thread exists, so the thread reads it without a race
    // (unlike `thread_`, which start() is still assigning).
    const bool starting = !running_;
    Fd top_fd;
    if (top.empty()) {
      const int fd = ::openat(root_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return std::unexpected(ApiError::io(errno_code()));
      top_fd = Fd(fd);
    } else {
      auto opened = safe_open::open_beneath(root_fd_.get(), top, O_RDONLY | O_DIRECTORY | O_NOFOLLOW,
                                            RESOLVE_NO_SYMLINKS);
      if (!opened) return {};  // gone, replaced by a link, or unreadable
      top_fd = std::move(*opened);
    }
    std::vector<Pending> pending;
    std::size_t depth = 0;
    for (std::string rel = top;;) {
      if (stop_) return {};
      std::error_code error;
      switch (add_watch(top_fd.get(), rel, error)) {
        case Placed::Ok:
          break;
        case Placed::Limit:
          if (starting) return std::unexpected(ApiError::internal(watch_limit_message()));
          report_limit_once();
          break;
        case Placed::Gone:
          if (rel.empty()) return std::unexpected(ApiError::io(error));
          break;
      }
      list_folder(std::make_shared<Fd>(std::move(top_fd)), rel, depth, listing, pending);
      // The next folder that opens; the ones that do not are passed over.
      for (;;) {
        if (pending.empty()) return {};
        Pending next = std::move(pending.back());
        pending.pop_back();
        top_fd = open_pending(next);
        if (!top_fd) continue;
        rel = std::move(next.rel);
        depth = next.depth;
        break;
      }
    }
  }

  // Lists the folder open as `dir`: reports what a new folder holds, clears
  // stale temporary files, and adds its sub-folders to `pending`, the first
  // one last so that it is the next one taken.
  void list_folder(const std::shared_ptr<Fd>& dir, const std::string& rel, std::size_t depth,
                   Listing listing, std::vector<Pending>& pending) {
    const std::size_t first = pending.size();
    const std::size_t used = listing_.read(dir->get());
    for (std::size_t off = 0; off < used;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing_.data() + off);
      off += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        // Some file systems do not report types in listings.
        struct stat st {};
        if (::fstatat(dir->get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      std::string child = join(rel, name);
      if (type == DT_DIR) {
        // Beyond this, no path below the project folder can be opened, and
        // no document there is listed.
        if (child.size() >= PATH_MAX || skipped(name, child)) continue;
        if (listing == Listing::ReportContents) emit(FileEventKind::Create, child);
        pending.push_back({depth < kOpenParentsDepth ? dir : nullptr, std::string(name),
                           std::move(child), depth + 1});
      } else if (listing == Listing::ReportContents) {
        emit(FileEventKind::Create, child);
      } else if (type == DT_REG) {
        remove_if_stale_save(dir->get(), name);
      }
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }

  // A save that was killed leaves its temporary file beside the document,
  // where it would stay for good (and show up in `git status`). Watching
  // starts with a listing of every folder, so that is when they go.
  static void remove_if_stale_save(int dir_fd, std::string_view name) {
    const auto temp = fsutil::parse_temp_name(name);
    if (temp && temp->target.ends_with(".md") && fsutil::is_stale(*temp))
      ::unlinkat(dir_fd, std::string(name).c_str(), 0);
  }

  // The kernel dropped events: whatever happened since is unknown. Every
  // watch is placed anew on a fresh queue (old watches may point at folders
  // that moved), and the whole top level is reported so readers reload.
  void rescan() {
    if (!open_queue()) return;
    follow_root(/*lost=*/true);
  }

  // Returns false when the rest of the buffer belongs to a closed queue.
  bool handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      rescan();
      return false;
    }
    if (moves_the_path(ev)) follow_root(/*lost=*/false);
    auto it = rel_of_.find(ev.wd);
    if (it == rel_of_.end()) return true;  // a watch dropped since
    if (ev.mask & IN_IGNORED) {
      forget(ev.wd);
      return true;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      if (it->second.empty()) follow_root(/*lost=*/false);
      return true;
    }
    // Events about the watched folder itself also reach its parent, which
    // names it.
    if (ev.len == 0 || ev.name[0] == '\0') return true;
    const std::string_view name = ev.name;
    const std::string rel = join(it->second, name);
    const bool dir = ev.mask & IN_ISDIR;

    FileEventKind kind = FileEventKind::Modify;
    if (ev.mask & IN_CREATE)
      kind = FileEventKind::Create;
    else if (ev.mask & (IN_DELETE | IN_MOVED_FROM))
      kind = FileEventKind::Remove;

    if (dir && kind == FileEventKind::Remove) forget_tree(rel);
    emit(kind, rel, dir);
    // A folder moved in is listed like a created one: when it was renamed
    // inside the project, changes made in it before its new watch existed
    // were queued on watches that are gone now.
    if (dir && (ev.mask & (IN_CREATE | IN_MOVED_TO)) && !skipped(name, rel))
      place_tree(rel, Listing::ReportContents);
    return true;
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stop_) {
      if (options_.before_read) options_.before_read();
      pollfd fds[2] = {{queue_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "[watcher] %s\n", ApiError::io_text(errno_code()).c_str());
        return;
      }
      if (stop_ || (fds[1].revents & POLLIN)) return;
      const ssize_t n = ::read(queue_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        std::fprintf(stderr, "[watcher] %s\n", ApiError::io_text(errno_code()).c_str());
        return;
      }
      for (ssize_t at = 0; at < n && !stop_;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (!handle(*ev)) break;
      }
    }
  }

  const std::filesystem::path root_;
  const FileEventOptions options_;
  const FileEventSink sink_;
  // The project folder, and what identifies it; none while the path leads
  // nowhere. Written by the stream's thread, read by `alive` on any.
  Fd root_fd_;
  std::atomic<bool> rooted_{false};
  std::atomic<dev_t> root_dev_{0};
  std::atomic<ino_t> root_ino_{0};
  std::atomic<bool> running_{false};
  Fd queue_;
  Fd wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> count_{0};
  bool limit_reported_ = false;
  // Read into by every listing; only one thread lists.
  folder_walk::ListingBuffer listing_;
  // Watched folders by watch descriptor, and back; only the stream's thread
  // touches them once it runs.
  std::unordered_map<int, std::string> rel_of_;
  std::map<std::string, int> wd_of_;
  // Watches of the folders above the project folder, and the names in each
  // that lead on to it.
  std::unordered_map<int, std::set<std::string>> guards_;
};

}  // namespace

Result<std::unique_ptr<FileEventStream>> watch_recursive(const std::filesystem::path& folder,
                                                         FileEventOptions options,
                                                         FileEventSink sink) {
  auto stream = std::make_unique<InotifyStream>(folder, std::move(options), std::move(sink));
  if (auto started = stream->start(); !started) return std::unexpected(started.error());
  return stream;
}

}  // namespace scrivlet::platform
