/*
 * Lists, reads and saves the Markdown documents of a project folder. A listing opens the folder as
 * a descriptor and hands folder_walk a MarkdownFinder, which refuses excluded folders, keeps names
 * ending in ".md" whose project-relative path fits max_document_path, and builds each entry from
 * statx or, when content is wanted, from an opened descriptor. Reading and saving first check the
 * requested path lexically and by canonical paths in resolve_within_root, then open it again
 * beneath a root descriptor through safe_open, so the answer comes from the file actually opened.
 * A save replaces an existing regular file with atomic_write_at or, when asked to create, makes it
 * with create_beneath; the Project overloads turn the results into ordered JSON.
 */
#include "markdown.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "folder_walk.h"
#include "projects.h"
#include "safe_open.h"
#include "utf8.h"

namespace scrivlet {

// ordered_json keeps insertion order, so the keys come out as path, name, dir, size, lastModified
// and then content; the tests compare whole dumps against that order. Content is left out, not
// written as null, when the listing did not read it.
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

// Same ordering rule as the entry, with content placed before size; the replies for a read and for
// a save share this shape.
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

// Case-sensitive suffix test: "Notes.MD" and "guide.MD" are not documents, while a file named just
// ".md" is one.
bool ends_with_md(std::string_view name) { return name.ends_with(".md"); }

// Blank after utf8::trim_space, so a path of only tabs, no-break or ideographic spaces counts as
// no path at all.
bool is_blank(std::string_view s) { return utf8::trim_space(s).empty(); }

// statx may leave STATX_MTIME out of its answer; the time is then reported as kEpoch instead of
// reading an unfilled field.
std::string file_time(const statx_timestamp& t, bool known) {
  if (!known) return std::string(kEpoch);
  return format_file_time(t.tv_sec, t.tv_nsec);
}

// The timespec nanoseconds field is a long in the range 0 to 999,999,999, which fits the unsigned
// 32-bit parameter.
std::string file_time(const struct stat& st) {
  return format_file_time(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

/// What the scan looks for: the Markdown files of every folder that is not
/// excluded, with their metadata and, when asked for, their text.
class MarkdownFinder {
 public:
  using Items = std::vector<MarkdownEntry>;

  /// `max_path`: the longest project-relative path a document may have.
  MarkdownFinder(bool include_content, const ExclusionSet& excluded, std::size_t max_path)
      : include_content_(include_content), excluded_(excluded), max_path_(max_path) {}

  // Asked by the walk before it descends into a folder: `name` is the folder's own name, checked
  // against the fixed skip list, and `rel` its project-relative path, checked against the
  // project's exclusions.
  bool enter(std::string_view name, std::string_view rel) const {
    return !is_excluded_dir(name, rel, excluded_);
  }

  // Called for each name in a listed folder; the suffix test comes first so other files cost no
  // system call. The length counts rel, a slash and the name: rel "a/b" with "x.md" gives 3 + 1 +
  // 4 = 8 bytes, while a name at the top counts alone. A path over the limit goes to leave_out and
  // is never looked at.
  void take(int dir_fd, std::string_view rel, const char* raw_name, Items& items) const {
    if (!ends_with_md(raw_name)) return;
    const std::size_t name_size = std::strlen(raw_name);
    if ((rel.empty() ? name_size : rel.size() + 1 + name_size) > max_path_) {
      leave_out(rel, raw_name);
      return;
    }
    if (auto e = entry(dir_fd, rel, raw_name)) items.push_back(std::move(*e));
  }

 private:
  // Answers nothing for entries that must not be listed: links, folders, FIFOs, sockets, devices,
  // entries that vanished or cannot be opened, and, when content is read, files that are not valid
  // UTF-8. Without content a Latin-1 file is still listed, since its text is never looked at.
  std::optional<MarkdownEntry> entry(int dir_fd, std::string_view rel, const char* raw_name) const {
    MarkdownEntry e;
    if (include_content_) {
      // O_NOFOLLOW makes a link named like a document fail to open; O_NONBLOCK keeps the open of a
      // FIFO from waiting for a writer; O_NOCTTY keeps a terminal device from becoming the
      // controlling terminal.
      const int fd =
          ::openat(dir_fd, raw_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return std::nullopt;
      safe_open::Fd owned(fd);
      struct stat st {};
      // The type is checked on the opened descriptor, so size, time and text all describe the same
      // file even if the name is replaced meanwhile.
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
      auto text = safe_open::read_all(fd);
      if (!text || !utf8::is_valid(*text)) return std::nullopt;
      e.size = static_cast<std::uint64_t>(st.st_size);
      e.last_modified = file_time(st);
      e.content = std::move(*text);
    } else {
      struct statx stx {};
      // AT_SYMLINK_NOFOLLOW reports a link as a link, which the regular-file test then drops;
      // AT_NO_AUTOMOUNT keeps the lookup from mounting anything.
      if (::statx(dir_fd, raw_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                  STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx) != 0 ||
          !S_ISREG(stx.stx_mode))
        return std::nullopt;
      e.size = stx.stx_size;
      e.last_modified = file_time(stx.stx_mtime, (stx.stx_mask & STATX_MTIME) != 0);
    }
    // The open and stat above use the raw bytes; only the reported name is made valid UTF-8, with
    // invalid bytes replaced.
    e.name = utf8::lossy(raw_name);
    // A document in the project folder itself has dir "." and a path equal to its name.
    e.dir = rel.empty() ? "." : std::string(rel);
    e.path = rel.empty() ? e.name : std::string(rel) + "/" + e.name;
    return e;
  }

  /// The walk reaches any depth, but a document is opened, saved and
  /// watched by paths the system limits; one it could list but never open
  /// is left out, and said so where someone may look.
  void leave_out(std::string_view rel, std::string_view raw_name) const {
    // Made readable the same way as a listed name, so the line on standard error shows the path a
    // listing would have used.
    const std::string name = utf8::lossy(raw_name);
    const std::string path = rel.empty() ? name : std::string(rel) + "/" + name;
    std::fprintf(stderr,
                 "[markdown] left out of the document list, since its path is longer than the "
                 "system allows (%zu bytes below the project folder): %s\n",
                 max_path_, path.c_str());
  }

  bool include_content_;
  // Held by reference: the set must live as long as the finder, which scan_markdown_files ensures
  // by keeping it as a local for the whole walk.
  const ExclusionSet& excluded_;
  // The result of max_document_path for the walked folder; 0 leaves out every document.
  const std::size_t max_path_;
};

/// Lexical part of the containment rule, before anything touches the disk.
bool leaves_root(std::string_view rel) {
  // Only the text is examined: "/etc/hosts.md" and any path with a ".." component are refused,
  // even "docs/../README.md", which would end inside.
  if (rel.starts_with('/')) return true;
  // Splits on "/" including the last component: when find gives npos the end is clamped to the
  // size and start steps past it, ending the loop. "a..b/x.md" passes, since only a whole ".."
  // component counts.
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Component-wise prefix test on already canonical paths: "/p/docs" is within "/p", "/p2/x" is not
// within "/p" although the text starts the same, and equal paths count as within.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Shared so that save_markdown_file can compare an error against file_not_found() and tell a
// missing file from other refusals.
ApiError access_denied() { return ApiError::forbidden("Access denied"); }
ApiError file_not_found() { return ApiError::not_found("File not found"); }

/// The lookup of a file that must exist as a regular file, links followed.
Result<safe_open::Fd> existing_file(int root_fd, std::string_view rel) {
  // O_PATH only looks the file up: links are followed while they stay beneath the root, and one
  // leading out is reported as an escape.
  auto fd = safe_open::open_beneath(root_fd, rel, O_PATH);
  if (!fd) {
    if (safe_open::is_escape(fd.error())) return std::unexpected(access_denied());
    if (safe_open::is_missing(fd.error())) return std::unexpected(file_not_found());
    return std::unexpected(ApiError::io(fd.error()));
  }
  struct stat st {};
  // A folder, FIFO, socket or device is answered as missing, the same 404 as a name that does not
  // exist.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(file_not_found());
  return std::move(*fd);
}

/// The longest project-relative path of a document below `folder`. A save
/// finds the document's folder through its real, absolute path, which the
/// system gives only up to PATH_MAX bytes (with the final NUL).
std::size_t max_document_path(const std::filesystem::path& folder) {
  std::error_code ec;
  // The real path counts, since the folder may be named through a link; if it cannot be resolved,
  // the path as given is used.
  auto real = std::filesystem::canonical(folder, ec);
  if (ec) real = folder;
  const std::size_t prefix = real == "/" ? 1 : real.native().size() + 1;  // the folder and "/"
  // With a PATH_MAX of 4096 and the folder "/home/u/p": prefix 10, so documents may have 4096 - 1
  // - 10 = 4085 bytes of relative path. A folder path too long for any document gives 0 instead of
  // wrapping below zero.
  return prefix >= PATH_MAX - 1 ? 0 : PATH_MAX - 1 - prefix;
}

}  // namespace

// gmtime_r gives UTC, negative seconds included (-1 is 1969-12-31T23:59:59); a year it cannot
// represent falls back to kEpoch. Nanoseconds are cut, not rounded, to milliseconds: 123999999
// becomes "123", and 5000000 is zero-padded to "005".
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
  // Same split as leaves_root; empty and "." parts are skipped, so "a//b.md" gives "b.md" and
  // "/a/b/." gives "b".
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // A path ending in ".." names no file: "/a/.." gives "".
  if (last == "..") return "";
  return utf8::lossy(last);
}

// The fixed names match the folder's own name at any depth and are case-sensitive ("Build" is
// walked). The project's exclusions match the whole relative path exactly: "docs/old" excludes
// that folder but not "other/docs/old" or "docs/older".
bool is_excluded_dir(std::string_view name, std::string_view rel, const ExclusionSet& excluded) {
  static constexpr std::array<std::string_view, 11> kAlwaysSkipped = {
      ".git",         ".tmp",    "Pods",    "dist",   "build",      ".idea",
      "node_modules", ".gradle", ".vscode", ".cache", "__pycache__"};
  for (const auto skipped : kAlwaysSkipped)
    if (name == skipped) return true;
  // The emptiness check avoids building a string for projects without exclusions.
  return !excluded.empty() && excluded.contains(std::string(rel));
}

std::vector<MarkdownEntry> scan_markdown_files(const std::filesystem::path& folder,
                                               bool include_content,
                                               const std::vector<std::string>& excluded,
                                               unsigned threads) {
  ExclusionSet set;
  // Exclusions are normalised here as well, so a raw entry such as " \docs\old/ " still matches
  // the folder "docs/old".
  for (auto& e : projects::normalize_excluded_folders(excluded)) set.insert(std::move(e));
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // A folder that is missing or cannot be opened gives an empty list; the listing reports no
  // error.
  if (fd < 0) return {};
  const safe_open::Fd root(fd);
  std::vector<MarkdownEntry> out;
  // The entries are moved out; the walked folders are let go at once.
  (void)folder_walk::walk(root.get(), MarkdownFinder(include_content, set, max_document_path(folder)),
                          threads,
                          [&out](std::string_view, std::vector<MarkdownEntry>& found,
                                 std::size_t i) { out.push_back(std::move(found[i])); });
  return out;
}

// The canonical check runs only when both paths resolve: a path that does not exist yet, a
// document to create or a missing one, is returned unchecked and the open beneath the root that
// follows decides. A link inside the project pointing out, like "out.md", resolves outside the
// real root and is refused with 403.
Result<std::filesystem::path> resolve_within_root(const std::filesystem::path& root,
                                                  std::string_view rel) {
  if (is_blank(rel)) return std::unexpected(ApiError::bad_request("No file path provided"));
  if (leaves_root(rel)) return std::unexpected(access_denied());
  // The candidate keeps the request's own form ("./README.md" stays as written); file_name_of and
  // resolve_markdown_target use it as is.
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

// The name comes from `file`, the joined request path, so a link inside the project is reported by
// its own name ("in.md"), while size and time come from whatever `fd` refers to.
Result<MarkdownFile> file_response(std::string_view rel, const std::filesystem::path& file,
                                   std::string content, int fd) {
  struct stat st {};
  // On failure the errno left by fstat becomes an I/O error.
  if (::fstat(fd, &st) != 0) return std::unexpected(ApiError::io({errno, std::system_category()}));
  MarkdownFile f;
  f.path = std::string(rel);
  f.name = file_name_of(file.native());
  f.content = std::move(content);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.last_modified = file_time(st);
  return f;
}

// The order of checks decides which error a bad request gets: containment first, so "../x.txt" is
// 403, then the extension, so "docs/guide.MD" is 400, then the open, so "folder.md" is 404.
Result<MarkdownFile> read_markdown_file(const std::filesystem::path& root, std::string_view rel) {
  auto candidate = resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  if (!ends_with_md(rel))
    return std::unexpected(ApiError::bad_request("Only .md files are allowed"));
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return std::unexpected(file_not_found());

  auto file = safe_open::open_for_reading(root_fd->get(), rel);
  // The escape is checked before `found`, so a path that leads out is refused even when something
  // exists at its end.
  if (safe_open::is_escape(file.error)) return std::unexpected(access_denied());
  if (!file.found) {
    if (safe_open::is_missing(file.error)) return std::unexpected(file_not_found());
    return std::unexpected(ApiError::io(file.error));
  }
  // A non-regular file is refused from the stat result alone; it is not read.
  if (!S_ISREG(file.st.st_mode)) return std::unexpected(file_not_found());
  if (!file.fd) return std::unexpected(ApiError::io(file.error));
  auto text = safe_open::read_all(file.fd.get());
  if (!text) return std::unexpected(ApiError::io(text.error()));
  // Text that is not valid UTF-8 is a 500, not a 4xx: the file exists and is allowed, but cannot
  // be returned as JSON text.
  if (!utf8::is_valid(*text))
    return std::unexpected(ApiError::internal("stream did not contain valid UTF-8"));
  // Metadata comes from the same descriptor the text was read from.
  return file_response(rel, *candidate, std::move(*text), file.fd.get());
}

// The blank path is checked before the content, so a request with neither gets "No file path
// provided"; then come the content, containment and extension checks, all before anything on disk
// changes.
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
  // existing_file follows links that stay inside, so saving "in.md" writes the linked file while
  // the link itself stays.
  auto target = existing_file(root_fd->get(), rel);
  // A non-regular file also answers file_not_found(), so with `create` the creation is tried for
  // it, fails with file_exists, and the second lookup below refuses it with 404 again. A 403 or an
  // I/O error is never retried as a creation.
  if (!target && create && target.error() == file_not_found()) {
    auto created = safe_open::create_beneath(root_fd->get(), rel, text);
    // The reply is built from the created file's own descriptor.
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
  // atomic_write_at gets both the root and the target descriptor; its error code converts to false
  // on success, so the body runs only on failure.
  if (const auto ec = safe_open::atomic_write_at(root_fd->get(), target->get(), text)) {
    if (safe_open::is_escape(ec)) return std::unexpected(access_denied());
    if (ec == std::errc::no_such_file_or_directory) return std::unexpected(file_not_found());
    return std::unexpected(ApiError::io(ec));
  }
  // The saved file is a new one; describe it, not the one replaced.
  auto saved = safe_open::open_beneath(root_fd->get(), rel, O_PATH);
  // The new file is looked up by path again beneath the root; if it is gone by then, the answer is
  // an I/O error rather than a 404.
  if (!saved) {
    if (safe_open::is_escape(saved.error())) return std::unexpected(access_denied());
    return std::unexpected(ApiError::io(saved.error()));
  }
  return file_response(rel, *candidate, text, saved->get());
}

// No extension test here: any regular file of the project qualifies. The answer is the joined
// candidate path, not the real one: "./in.md" gives the root joined with "./in.md", the link left
// unresolved.
Result<std::filesystem::path> resolve_markdown_target(const Project& project,
                                                      std::string_view rel) {
  const std::filesystem::path root = project.folder_path;
  auto candidate = resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return std::unexpected(file_not_found());
  auto target = existing_file(root_fd->get(), rel);
  // The descriptors opened for the check are closed on return; only the path is handed on.
  if (!target) return std::unexpected(target.error());
  return candidate;
}

// Errors from the project lookup, such as a 404 naming an unknown project, pass through unchanged.
Result<std::filesystem::path> resolve_markdown_target(const std::filesystem::path& registry,
                                                      const std::optional<std::string>& project_id,
                                                      std::string_view rel) {
  auto project = projects::resolve_project(registry, project_id);
  if (!project) return std::unexpected(project.error());
  return resolve_markdown_target(*project, rel);
}

// Never fails: scan_markdown_files answers an empty list for a folder it cannot open. The thread
// count is left at its default.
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

// The budget is checked before each read, so it is only a threshold: with a budget of 10 and files
// of 6, 6 and 6 bytes, the first two are read (12 bytes) and the third goes to rest unread. A
// failed read lands in files with its error and status and adds nothing to the count; a list
// longer than kMaxContentPaths is refused before any read.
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

// A null JSON value becomes nullptr, which the path-based save refuses with 400 like any content
// that is not a string.
Result<nlohmann::ordered_json> save_markdown_file(const Project& project, const std::string& path,
                                                  const nlohmann::json& content, bool create) {
  auto file = save_markdown_file(std::filesystem::path(project.folder_path), path,
                                 content.is_null() ? nullptr : &content, create);
  if (!file) return std::unexpected(file.error());
  return to_json(*file);
}

}  // namespace markdown
}  // namespace scrivlet
