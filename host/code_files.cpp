#include "code_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "folder_walk.h"
#include "projects.h"
#include "safe_open.h"
#include "utf8.h"

namespace scrivlet {

nlohmann::ordered_json to_json(const ResolvedRefs& r) {
  nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
  for (const auto& [ref, path] : r.resolved) {
    if (path)
      resolved[ref] = *path;
    else
      resolved[ref] = nullptr;
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["resolved"] = std::move(resolved);
  return j;
}

namespace code_files {
namespace {

/// `s` split on `sep`, empty pieces kept.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

bool has_dotdot_segment(std::string_view rel) {
  return std::ranges::any_of(split(rel, '/'), [](std::string_view s) { return s == ".."; });
}

/// The textual half of the containment rule: what could name a place outside
/// the project is refused before anything is looked up.
bool lexically_inside(std::string_view rel) {
  if (utf8::trim_space(rel).empty() || rel.starts_with('/')) return false;
  return !has_dotdot_segment(rel);
}

/// Looks files up beneath one descriptor of the project folder, opened once
/// for all the lookups of a call.
class Probe {
 public:
  explicit Probe(const std::filesystem::path& root) {
    if (auto fd = safe_open::open_root(root)) root_fd_ = std::move(*fd);
  }

  bool regular_file(std::string_view rel) const {
    if (!root_fd_ || !lexically_inside(rel)) return false;
    auto fd = safe_open::open_beneath(root_fd_.get(), rel, O_PATH);
    if (!fd) return false;
    struct stat st {};
    return ::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode);
  }

 private:
  safe_open::Fd root_fd_;
};

bool is_skipped_dir(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kSkipped = {
      ".git",    ".tmp",    "Pods",   "dist",        "build",  ".idea", "node_modules",
      ".gradle", ".vscode", ".cache", "__pycache__", "vendor", "target"};
  return std::ranges::find(kSkipped, name) != kSkipped.end();
}

/// The paths of one folder's files, end to end in one buffer.
class PathList {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  void reserve(std::size_t paths, std::size_t bytes) {
    ends_.reserve(paths);
    bytes_.reserve(bytes);
  }
  /// Appends `name` in the folder `folder` ("" for the top).
  void push(std::string_view folder, std::string_view name) {
    bytes_ += folder;
    if (!folder.empty()) bytes_ += '/';
    bytes_ += name;
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;
};

/// What the file index looks for: every regular file outside the skipped
/// folders. Its path is put together here, on the walk's threads.
struct IndexFinder {
  using Items = PathList;
  bool enter(std::string_view name, std::string_view) const { return !is_skipped_dir(name); }
  void expect(PathList& paths, std::string_view rel, std::size_t files,
              std::size_t name_bytes) const {
    paths.reserve(files, files * (rel.size() + 1) + name_bytes);
  }
  void take(int, std::string_view rel, const char* raw_name, PathList& paths) const {
    const std::string_view name(raw_name);
    if (utf8::is_valid(name))
      paths.push(rel, name);
    else
      paths.push(rel, utf8::lossy(name));
  }
};

/// The file index in walk order. The paths live in the walked folders: an
/// index of 200,000 paths takes a few allocations per folder, not one per
/// path.
struct WalkedIndex {
  std::unique_ptr<folder_walk::Folder> folders;
  std::vector<std::string_view> paths;
};

/// Characters that mark text as something other than a file path: quoting,
/// globs, redirections.
constexpr std::string_view kRefusedChars = "\"'*<>?|";

WalkedIndex walk_index(const std::filesystem::path& root, std::size_t limit, unsigned threads) {
  WalkedIndex index;
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return index;
  const safe_open::Fd owned(fd);
  index.folders = folder_walk::walk(
      fd, IndexFinder{}, threads,
      [&index](std::string_view, const PathList& paths, std::size_t i) {
        index.paths.push_back(paths[i]);
      },
      limit);
  return index;
}

std::string_view file_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

/// The index with its paths ordered by a hash of their file names, so that a
/// reference is compared only with the paths that end in its own file name.
class FileIndex {
 public:
  explicit FileIndex(const std::filesystem::path& root)
      : index_(walk_index(root, kMaxIndexPaths, 0)) {
    const auto& paths = index_.paths;
    by_name_.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
      by_name_.push_back({hash(file_name(paths[i])), static_cast<std::uint32_t>(i)});
    std::ranges::sort(by_name_);
  }

  /// The path that best matches `rel` as seen from the folder `base`.
  std::optional<std::string_view> best_match(std::string_view rel,
                                             std::span<const std::string> base) const {
    const std::size_t h = hash(file_name(rel));
    auto it = std::ranges::lower_bound(by_name_, std::pair<std::size_t, std::uint32_t>{h, 0});
    std::optional<std::string_view> best;
    std::size_t best_common = 0, best_segments = 0;
    for (; it != by_name_.end() && it->first == h; ++it) {
      const std::string_view p = index_.paths[it->second];
      if (p != rel &&
          !(p.size() > rel.size() && p.ends_with(rel) && p[p.size() - rel.size() - 1] == '/'))
        continue;
      const auto segments = split(p, '/');
      std::size_t common = 0;
      while (common + 1 < segments.size() && common < base.size() &&
             segments[common] == base[common])
        ++common;
      const bool better =
          !best || common > best_common ||
          (common == best_common &&
           (segments.size() < best_segments || (segments.size() == best_segments && p < *best)));
      if (better) best = p, best_common = common, best_segments = segments.size();
    }
    return best;
  }

 private:
  static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  WalkedIndex index_;
  std::vector<std::pair<std::size_t, std::uint32_t>> by_name_;  // (name hash, path), sorted
};

class Resolver {
 public:
  Resolver(const std::filesystem::path& root, std::string_view from) : root_(root), probe_(root) {
    root_text_ = root.native();
    std::ranges::replace(root_text_, '\\', '/');
    while (root_text_.ends_with('/')) root_text_.pop_back();
    std::string doc(from);
    std::ranges::replace(doc, '\\', '/');
    for (const auto part : split(doc, '/')) base_.emplace_back(part);
    base_.pop_back();  // the document's own name
  }

  std::optional<std::string> resolve(std::string_view ref) {
    std::string replaced(ref);
    std::ranges::replace(replaced, '\\', '/');
    const std::string_view cleaned = utf8::trim_space(replaced);
    if (cleaned.empty() || cleaned.starts_with('~') || utf8::has_space(cleaned) ||
        cleaned.find_first_of(kRefusedChars) != std::string_view::npos)
      return std::nullopt;

    std::string_view rel = cleaned;
    const bool anchored = cleaned.starts_with('/');
    if (anchored) {
      // Only the project's own absolute path may start a reference.
      if (!(cleaned.size() > root_text_.size() + 1 && cleaned.starts_with(root_text_) &&
            cleaned[root_text_.size()] == '/'))
        return std::nullopt;
      rel = cleaned.substr(root_text_.size() + 1);
    } else {
      while (rel.starts_with("./")) rel.remove_prefix(2);
      if (rel.empty()) return std::nullopt;
    }

    // Next to the document first, then one folder up at a time.
    const std::size_t deepest = anchored ? 0 : base_.size();
    for (std::size_t k = deepest + 1; k-- > 0;) {
      auto candidate = join_relative(std::span(base_).first(k), rel);
      if (candidate && probe_.regular_file(*candidate)) return candidate;
    }
    if (anchored || has_dotdot_segment(rel)) return std::nullopt;

    if (!index_) index_.emplace(root_);
    const auto best = index_->best_match(rel, base_);
    if (best && probe_.regular_file(*best)) return std::string(*best);
    return std::nullopt;
  }

 private:
  const std::filesystem::path& root_;
  Probe probe_;
  std::string root_text_;
  std::vector<std::string> base_;
  std::optional<FileIndex> index_;  // built on the first reference that needs it
};

/// At most `limit` + 1 bytes of `fd`: enough to tell a file that grew past
/// the limit since its size was read.
safe_open::IoResult<std::string> read_at_most(int fd, std::size_t limit) {
  std::string out;
  std::size_t used = 0;
  out.resize(std::min<std::size_t>(limit + 1, 64 * 1024));
  for (;;) {
    if (used == out.size()) {
      if (out.size() > limit) break;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

ApiError too_large() { return {"File is too large to preview", 413}; }

}  // namespace

std::optional<std::string> join_relative(std::span<const std::string> base, std::string_view rel) {
  std::vector<std::string_view> segments(base.begin(), base.end());
  for (const auto part : split(rel, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else {
      segments.push_back(part);
    }
  }
  if (segments.empty()) return std::nullopt;
  std::string joined(segments.front());
  for (std::size_t i = 1; i < segments.size(); ++i) {
    joined += '/';
    joined += segments[i];
  }
  return joined;
}

bool is_regular_file_in_root(const std::filesystem::path& root, std::string_view rel) {
  return Probe(root).regular_file(rel);
}

std::vector<std::string> build_file_index(const std::filesystem::path& root, std::size_t limit,
                                          unsigned threads) {
  const WalkedIndex index = walk_index(root, limit, threads);
  return {index.paths.begin(), index.paths.end()};
}

ResolvedRefs resolve_code_refs(const std::filesystem::path& root, std::string_view from,
                               std::span<const std::string> refs) {
  ResolvedRefs out;
  Resolver resolver(root, from);
  for (const auto& ref : refs.first(std::min(refs.size(), kMaxRefs))) {
    auto [it, inserted] = out.resolved.try_emplace(ref);
    if (inserted) it->second = resolver.resolve(ref);
  }
  return out;
}

Result<MarkdownFile> read_code_file(const std::filesystem::path& root, std::string_view rel) {
  auto candidate = markdown::resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  const ApiError not_found = ApiError::not_found("File not found");
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return std::unexpected(not_found);

  auto file = safe_open::open_for_reading(root_fd->get(), rel);
  if (safe_open::is_escape(file.error))
    return std::unexpected(ApiError::forbidden("Access denied"));
  if (!file.found) return std::unexpected(not_found);
  if (!S_ISREG(file.st.st_mode))
    return std::unexpected(ApiError::bad_request("Requested path is not a file"));
  if (static_cast<std::uint64_t>(file.st.st_size) > kMaxPreviewBytes)
    return std::unexpected(too_large());
  if (!file.fd) return std::unexpected(ApiError::io(file.error));
  auto bytes = read_at_most(file.fd.get(), kMaxPreviewBytes);
  if (!bytes) return std::unexpected(ApiError::io(bytes.error()));
  if (bytes->size() > kMaxPreviewBytes) return std::unexpected(too_large());
  const std::string_view head = std::string_view(*bytes).substr(0, kBinaryProbeBytes);
  if (head.find('\0') != std::string_view::npos)
    return std::unexpected(ApiError{"Binary files cannot be previewed", 415});
  return markdown::file_response(rel, *candidate, utf8::lossy(*bytes), file.fd.get());
}

Result<nlohmann::ordered_json> resolve_code_refs(const Project& project, std::string_view from,
                                                 const std::vector<std::string>& refs) {
  return to_json(resolve_code_refs(std::filesystem::path(project.folder_path), from, refs));
}

Result<nlohmann::ordered_json> read_code_file(const Project& project, const std::string& path) {
  auto file = read_code_file(std::filesystem::path(project.folder_path), path);
  if (!file) return std::unexpected(file.error());
  return to_json(*file);
}

}  // namespace code_files
}  // namespace scrivlet
