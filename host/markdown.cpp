#include "markdown.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "projects.h"
#include "safe_open.h"
#include "utf8.h"

namespace scrivlet {

nlohmann::ordered_json to_json(const MarkdownEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = e.path;
  j["name"] = e.name;
  j["dir"] = e.dir;
  j["size"] = e.size;
  j["lastModified"] = e.last_modified;
  if (e.content) j["content"] = *e.content;
  return j;
}

nlohmann::ordered_json to_json(const MarkdownFile& f) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["content"] = f.content;
  j["size"] = f.size;
  j["lastModified"] = f.last_modified;
  return j;
}

namespace markdown {
namespace {

bool ends_with_md(std::string_view name) { return name.ends_with(".md"); }

bool is_blank(std::string_view s) { return utf8::trim_space(s).empty(); }

std::string file_time(const statx_timestamp& t, bool known) {
  if (!known) return std::string(kEpoch);
  return format_file_time(t.tv_sec, t.tv_nsec);
}

std::string file_time(const struct stat& st) {
  return format_file_time(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

/// One listed folder: its Markdown files, and its sub-folders with the
/// place in the listing where each was met.
struct Folder {
  std::vector<MarkdownEntry> entries;
  std::vector<std::pair<std::size_t, std::unique_ptr<Folder>>> subfolders;
};

/// A folder waiting to be listed. It is opened relative to its parent's
/// descriptor, which stays open until the last sibling has been opened.
struct Task {
  Folder* folder;
  std::shared_ptr<safe_open::Fd> parent;
  std::string raw_name;
  std::string rel;
};

/// A reusable listing buffer. Room for several hundred entries, so most
/// folders take one read that fills and one that says the listing is over.
class ListingBuffer {
 public:
  /// Reads the whole listing of `fd`; the byte count. An error mid-listing
  /// keeps what was read.
  std::size_t read(int fd) {
    std::size_t used = 0;
    for (;;) {
      if (size_ - used < kMinFree) grow(used);
      const long n = ::syscall(SYS_getdents64, fd, data_.get() + used, size_ - used);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return used;
      used += static_cast<std::size_t>(n);
    }
  }
  const char* data() const { return data_.get(); }

 private:
  static constexpr std::size_t kMinFree = 4096;  // more than any one entry
  void grow(std::size_t used) {
    const std::size_t size = size_ == 0 ? 64 * 1024 : size_ * 2;
    auto bigger = std::make_unique<char[]>(size);
    std::copy_n(data_.get(), used, bigger.get());
    data_ = std::move(bigger);
    size_ = size;
  }
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

/// The walk spends nearly all its time in the kernel, listing folders, so
/// folders are listed by several threads at once; each folder's result is
/// kept apart and the list is put together in depth-first listing order at
/// the end, the same order a single recursive walk gives.
///
/// Each thread works through a stack of its own and hands over part of it
/// only when another thread has run dry, so the shared lock is taken once
/// per hand-over, not once per folder: on a busy machine a thread preempted
/// while holding it would otherwise stall the others again and again.
class Scan {
 public:
  /// `max_path`: the longest project-relative path a document may have.
  Scan(bool include_content, const ExclusionSet& excluded, std::size_t max_path)
      : include_content_(include_content), excluded_(excluded), max_path_(max_path) {}

  std::vector<MarkdownEntry> run(int root_fd, unsigned threads) {
    Folder top;
    std::vector<Task> mine;
    // The root is opened again relative to itself, like any other folder.
    mine.push_back({&top, std::make_shared<safe_open::Fd>(::dup(root_fd)), ".", ""});
    std::vector<std::thread> helpers;
    {
      // Helpers wait for the lock until the number of threads is known.
      std::lock_guard lock(mutex_);
      try {
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([this] { work({}); });
      } catch (const std::system_error&) {
        // No more threads to be had: the ones that started do the work.
      }
      threads_ = 1 + static_cast<unsigned>(helpers.size());
    }
    work(std::move(mine));
    for (auto& t : helpers) t.join();
    std::vector<MarkdownEntry> out;
    flatten(top, out);
    return out;
  }

 private:
  void work(std::vector<Task> mine) {
    ListingBuffer buf;
    std::vector<Task> found;
    for (;;) {
      if (mine.empty() && !take_shared(mine)) return;
      Task task = std::move(mine.back());
      mine.pop_back();
      walk(task, buf, found);
      // Reversed, so the first sub-folder comes next: depth first keeps
      // few parent folders open at once.
      for (auto it = found.rbegin(); it != found.rend(); ++it) mine.push_back(std::move(*it));
      found.clear();
      if (mine.size() > 1 && idle_.load(std::memory_order_relaxed) > 0) share(mine);
    }
  }

  /// Gives away the older half of `mine`: the shallowest folders, which
  /// carry the most work below them.
  void share(std::vector<Task>& mine) {
    const auto half = static_cast<std::ptrdiff_t>(mine.size() / 2);
    {
      std::lock_guard lock(mutex_);
      shared_.insert(shared_.end(), std::make_move_iterator(mine.begin()),
                     std::make_move_iterator(mine.begin() + half));
    }
    mine.erase(mine.begin(), mine.begin() + half);
    ready_.notify_all();
  }

  /// Waits for work from another thread; false when there is none left
  /// anywhere (every thread waiting with nothing shared).
  bool take_shared(std::vector<Task>& mine) {
    std::unique_lock lock(mutex_);
    idle_.store(idle_.load() + 1);
    if (idle_.load() == threads_ && shared_.empty()) {
      done_ = true;
      ready_.notify_all();
      return false;
    }
    ready_.wait(lock, [&] { return done_ || !shared_.empty(); });
    if (shared_.empty()) return false;
    idle_.store(idle_.load() - 1);
    mine.push_back(std::move(shared_.back()));
    shared_.pop_back();
    if (!shared_.empty()) ready_.notify_one();
    return true;
  }

  /// Lists one folder: its Markdown files into its `Folder`, its sub-folders
  /// that are not excluded into `found`.
  void walk(Task& task, ListingBuffer& buf, std::vector<Task>& found) {
    // O_NOFOLLOW: the folder may have been swapped for a link since it was
    // listed; links are never followed.
    const int fd = ::openat(task.parent->get(), task.raw_name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    task.parent.reset();
    if (fd < 0) return;
    auto self = std::make_shared<safe_open::Fd>(fd);
    const std::size_t used = buf.read(fd);
    for (std::size_t off = 0; off < used;) {
      const auto* d = reinterpret_cast<const dirent64*>(buf.data() + off);
      off += d->d_reclen;
      const std::string_view raw(d->d_name);
      if (raw == "." || raw == "..") continue;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        // Some file systems do not report types in listings.
        struct stat st {};
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        const std::string name = utf8::lossy(raw);
        std::string rel = task.rel.empty() ? name : task.rel + "/" + name;
        if (is_excluded_dir(name, rel, excluded_)) continue;
        auto sub = std::make_unique<Folder>();
        found.push_back({sub.get(), self, std::string(raw), std::move(rel)});
        task.folder->subfolders.emplace_back(task.folder->entries.size(), std::move(sub));
      } else if (type == DT_REG && ends_with_md(raw)) {
        const std::size_t length = task.rel.empty() ? raw.size() : task.rel.size() + 1 + raw.size();
        if (length > max_path_) {
          leave_out(task.rel, raw);
          continue;
        }
        if (auto e = entry(fd, task.rel, d->d_name)) task.folder->entries.push_back(std::move(*e));
      }
    }
  }

  std::optional<MarkdownEntry> entry(int dir_fd, const std::string& rel, const char* raw_name) {
    MarkdownEntry e;
    if (include_content_) {
      const int fd =
          ::openat(dir_fd, raw_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return std::nullopt;
      safe_open::Fd owned(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
      auto text = safe_open::read_all(fd);
      if (!text || !utf8::is_valid(*text)) return std::nullopt;
      e.size = static_cast<std::uint64_t>(st.st_size);
      e.last_modified = file_time(st);
      e.content = std::move(*text);
    } else {
      struct statx stx {};
      if (::statx(dir_fd, raw_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                  STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx) != 0 ||
          !S_ISREG(stx.stx_mode))
        return std::nullopt;
      e.size = stx.stx_size;
      e.last_modified = file_time(stx.stx_mtime, (stx.stx_mask & STATX_MTIME) != 0);
    }
    e.name = utf8::lossy(raw_name);
    e.dir = rel.empty() ? "." : rel;
    e.path = rel.empty() ? e.name : rel + "/" + e.name;
    return e;
  }

  /// The walk reaches any depth, but a document is opened, saved and
  /// watched by paths the system limits; one it could list but never open
  /// is left out, and said so where someone may look.
  void leave_out(const std::string& rel, std::string_view raw_name) const {
    const std::string name = utf8::lossy(raw_name);
    const std::string path = rel.empty() ? name : rel + "/" + name;
    std::fprintf(stderr,
                 "[markdown] left out of the document list, since its path is longer than the "
                 "system allows (%zu bytes below the project folder): %s\n",
                 max_path_, path.c_str());
  }

  static void flatten(Folder& folder, std::vector<MarkdownEntry>& out) {
    std::size_t i = 0;
    for (auto& [at, sub] : folder.subfolders) {
      for (; i < at; ++i) out.push_back(std::move(folder.entries[i]));
      flatten(*sub, out);
      sub.reset();
    }
    for (; i < folder.entries.size(); ++i) out.push_back(std::move(folder.entries[i]));
  }

  bool include_content_;
  const ExclusionSet& excluded_;
  const std::size_t max_path_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Task> shared_;        // handed over, under `mutex_`
  unsigned threads_ = 1;            // under `mutex_`
  bool done_ = false;               // under `mutex_`
  std::atomic<unsigned> idle_ = 0;  // written under `mutex_`, read freely as a hint
};

/// Lexical part of the containment rule, before anything touches the disk.
bool leaves_root(std::string_view rel) {
  if (rel.starts_with('/')) return true;
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

ApiError access_denied() { return ApiError::forbidden("Access denied"); }
ApiError file_not_found() { return ApiError::not_found("File not found"); }

/// The lookup of a file that must exist as a regular file, links followed.
Result<safe_open::Fd> existing_file(int root_fd, std::string_view rel) {
  auto fd = safe_open::open_beneath(root_fd, rel, O_PATH);
  if (!fd) {
    if (safe_open::is_escape(fd.error())) return std::unexpected(access_denied());
    if (safe_open::is_missing(fd.error())) return std::unexpected(file_not_found());
    return std::unexpected(ApiError::io(fd.error()));
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(file_not_found());
  return std::move(*fd);
}

/// The longest project-relative path of a document below `folder`. A save
/// finds the document's folder through its real, absolute path, which the
/// system gives only up to PATH_MAX bytes (with the final NUL).
std::size_t max_document_path(const std::filesystem::path& folder) {
  std::error_code ec;
  auto real = std::filesystem::canonical(folder, ec);
  if (ec) real = folder;
  const std::size_t prefix = real == "/" ? 1 : real.native().size() + 1;  // the folder and "/"
  return prefix >= PATH_MAX - 1 ? 0 : PATH_MAX - 1 - prefix;
}

}  // namespace

std::string format_file_time(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return std::string(kEpoch);
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<unsigned>(nanoseconds / 1'000'000U % 1000U));
  return buf.data();
}

std::string file_name_of(std::string_view path) {
  std::string_view last;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last == "..") return "";
  return utf8::lossy(last);
}

bool is_excluded_dir(std::string_view name, std::string_view rel, const ExclusionSet& excluded) {
  static constexpr std::array<std::string_view, 11> kAlwaysSkipped = {
      ".git",         ".tmp",    "Pods",    "dist",   "build",      ".idea",
      "node_modules", ".gradle", ".vscode", ".cache", "__pycache__"};
  for (const auto skipped : kAlwaysSkipped)
    if (name == skipped) return true;
  return !excluded.empty() && excluded.contains(std::string(rel));
}

std::vector<MarkdownEntry> scan_markdown_files(const std::filesystem::path& folder,
                                               bool include_content,
                                               const std::vector<std::string>& excluded,
                                               unsigned threads) {
  ExclusionSet set;
  for (auto& e : projects::normalize_excluded_folders(excluded)) set.insert(std::move(e));
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const safe_open::Fd root(fd);
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
  return Scan(include_content, set, max_document_path(folder)).run(root.get(), threads);
}

Result<std::filesystem::path> resolve_within_root(const std::filesystem::path& root,
                                                  std::string_view rel) {
  if (is_blank(rel)) return std::unexpected(ApiError::bad_request("No file path provided"));
  if (leaves_root(rel)) return std::unexpected(access_denied());
  std::filesystem::path candidate = root / std::filesystem::path(std::string(rel));
  // A NUL cannot be looked up; the later open refuses such a path anyway.
  if (rel.find('\0') == std::string_view::npos) {
    std::error_code root_ec, candidate_ec;
    const auto real_root = std::filesystem::canonical(root, root_ec);
    const auto real_candidate = std::filesystem::canonical(candidate, candidate_ec);
    if (!root_ec && !candidate_ec && !is_within(real_candidate, real_root))
      return std::unexpected(access_denied());
  }
  return candidate;
}

Result<MarkdownFile> file_response(std::string_view rel, const std::filesystem::path& file,
                                   std::string content, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ApiError::io({errno, std::system_category()}));
  MarkdownFile f;
  f.path = std::string(rel);
  f.name = file_name_of(file.native());
  f.content = std::move(content);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.last_modified = file_time(st);
  return f;
}

Result<MarkdownFile> read_markdown_file(const std::filesystem::path& root, std::string_view rel) {
  auto candidate = resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  if (!ends_with_md(rel))
    return std::unexpected(ApiError::bad_request("Only .md files are allowed"));
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return std::unexpected(file_not_found());

  auto file = safe_open::open_for_reading(root_fd->get(), rel);
  if (safe_open::is_escape(file.error)) return std::unexpected(access_denied());
  if (!file.found) {
    if (safe_open::is_missing(file.error)) return std::unexpected(file_not_found());
    return std::unexpected(ApiError::io(file.error));
  }
  if (!S_ISREG(file.st.st_mode)) return std::unexpected(file_not_found());
  if (!file.fd) return std::unexpected(ApiError::io(file.error));
  auto text = safe_open::read_all(file.fd.get());
  if (!text) return std::unexpected(ApiError::io(text.error()));
  if (!utf8::is_valid(*text))
    return std::unexpected(ApiError::internal("stream did not contain valid UTF-8"));
  return file_response(rel, *candidate, std::move(*text), file.fd.get());
}

Result<MarkdownFile> save_markdown_file(const std::filesystem::path& root, std::string_view rel,
                                        const nlohmann::json* content, bool create) {
  if (is_blank(rel)) return std::unexpected(ApiError::bad_request("No file path provided"));
  if (content == nullptr || !content->is_string())
    return std::unexpected(ApiError::bad_request("Request body must include string content"));
  auto candidate = resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  if (!ends_with_md(rel))
    return std::unexpected(ApiError::bad_request("Only .md files are allowed"));
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return std::unexpected(file_not_found());

  const std::string& text = content->get_ref<const std::string&>();
  auto target = existing_file(root_fd->get(), rel);
  if (!target && create && target.error() == file_not_found()) {
    auto created = safe_open::create_beneath(root_fd->get(), rel, text);
    if (created) return file_response(rel, *candidate, text, created->get());
    const auto ec = created.error();
    if (safe_open::is_escape(ec)) return std::unexpected(access_denied());
    if (ec == std::errc::no_such_file_or_directory) return std::unexpected(file_not_found());
    if (ec != std::errc::file_exists) return std::unexpected(ApiError::io(ec));
    // Taken meanwhile, or by something that is not a document: saved, or
    // refused, like any existing path.
    target = existing_file(root_fd->get(), rel);
  }
  if (!target) return std::unexpected(target.error());
  if (const auto ec = safe_open::atomic_write_at(root_fd->get(), target->get(), text)) {
    if (safe_open::is_escape(ec)) return std::unexpected(access_denied());
    if (ec == std::errc::no_such_file_or_directory) return std::unexpected(file_not_found());
    return std::unexpected(ApiError::io(ec));
  }
  // The saved file is a new one; describe it, not the one replaced.
  auto saved = safe_open::open_beneath(root_fd->get(), rel, O_PATH);
  if (!saved) {
    if (safe_open::is_escape(saved.error())) return std::unexpected(access_denied());
    return std::unexpected(ApiError::io(saved.error()));
  }
  return file_response(rel, *candidate, text, saved->get());
}

Result<std::filesystem::path> resolve_markdown_target(const Project& project,
                                                      std::string_view rel) {
  const std::filesystem::path root = project.folder_path;
  auto candidate = resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return std::unexpected(file_not_found());
  auto target = existing_file(root_fd->get(), rel);
  if (!target) return std::unexpected(target.error());
  return candidate;
}

Result<std::filesystem::path> resolve_markdown_target(const std::filesystem::path& registry,
                                                      const std::optional<std::string>& project_id,
                                                      std::string_view rel) {
  auto project = projects::resolve_project(registry, project_id);
  if (!project) return std::unexpected(project.error());
  return resolve_markdown_target(*project, rel);
}

Result<nlohmann::ordered_json> list_markdown_files(const Project& project, bool include_content) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e :
       scan_markdown_files(project.folder_path, include_content, project.excluded_markdown_folders))
    list.push_back(to_json(e));
  return list;
}

Result<nlohmann::ordered_json> read_markdown_file(const Project& project, const std::string& path) {
  auto file = read_markdown_file(std::filesystem::path(project.folder_path), path);
  if (!file) return std::unexpected(file.error());
  return to_json(*file);
}

Result<nlohmann::ordered_json> read_markdown_contents(const Project& project,
                                                      const std::vector<std::string>& paths,
                                                      std::size_t budget) {
  if (paths.size() > kMaxContentPaths)
    return std::unexpected(ApiError::bad_request("Too many paths: at most " +
                                                 std::to_string(kMaxContentPaths) + " per call"));
  const std::filesystem::path root = project.folder_path;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  nlohmann::ordered_json rest = nlohmann::ordered_json::array();
  std::size_t bytes = 0;
  for (const auto& path : paths) {
    if (bytes >= budget) {
      rest.push_back(path);
      continue;
    }
    auto file = read_markdown_file(root, path);
    if (!file) {
      files.push_back({{"path", path}, {"error", file.error().error}, {"status", file.error().status}});
      continue;
    }
    bytes += file->content.size();
    files.push_back(to_json(*file));
  }
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["files"] = std::move(files);
  reply["rest"] = std::move(rest);
  return reply;
}

Result<nlohmann::ordered_json> save_markdown_file(const Project& project, const std::string& path,
                                                  const nlohmann::json& content, bool create) {
  auto file = save_markdown_file(std::filesystem::path(project.folder_path), path,
                                 content.is_null() ? nullptr : &content, create);
  if (!file) return std::unexpected(file.error());
  return to_json(*file);
}

}  // namespace markdown
}  // namespace scrivlet
