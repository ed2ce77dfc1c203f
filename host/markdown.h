// The Markdown documents of a project: discovery, reading and saving one
// document, and the containment rule every operation on a project file obeys.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "error.h"

namespace scrivlet {

struct Project;

/// One Markdown file of a listing.
struct MarkdownEntry {
  std::string path;  // relative to the project folder, "/"-joined
  std::string name;
  std::string dir;  // "." for the project folder itself
  std::uint64_t size = 0;
  std::string last_modified;
  std::optional<std::string> content;  // only when the listing asked for it

  bool operator==(const MarkdownEntry&) const = default;
};
/// "path", "name", "dir", "size", "lastModified"[, "content"].
nlohmann::ordered_json to_json(const MarkdownEntry& e);

/// One file's text and metadata (also the reply for source files).
struct MarkdownFile {
  std::string path;  // exactly as requested
  std::string name;
  std::string content;
  std::uint64_t size = 0;
  std::string last_modified;
};
/// "path", "name", "content", "size", "lastModified".
nlohmann::ordered_json to_json(const MarkdownFile& f);

namespace markdown {

using ExclusionSet = std::unordered_set<std::string>;

/// A file time as UTC RFC 3339 with exactly three fractional digits and "Z".
std::string format_file_time(std::int64_t seconds, std::uint32_t nanoseconds);
inline constexpr std::string_view kEpoch = "1970-01-01T00:00:00.000Z";

/// The last component of `path` (".", empty components skipped), invalid
/// UTF-8 replaced; "" when there is none or it is "..".
std::string file_name_of(std::string_view path);

/// Build-output and dependency folders at any depth, and the project's own
/// exclusions by relative path.
bool is_excluded_dir(std::string_view name, std::string_view rel, const ExclusionSet& excluded);

/// Every Markdown file below `folder`, depth-first in directory order,
/// skipping excluded folders, links and unreadable entries. Never fails.
/// A document whose real path would be longer than the system allows
/// (PATH_MAX) is left out with a line on standard error: it could be listed
/// but not saved, nor handed to another program by its path.
/// Folders are listed by `threads` threads (0: one per core, at most four);
/// the result does not depend on their number.
std::vector<MarkdownEntry> scan_markdown_files(const std::filesystem::path& folder,
                                               bool include_content,
                                               const std::vector<std::string>& excluded,
                                               unsigned threads = 0);

/// `root` joined with `rel`, or 400 "No file path provided" for a blank path
/// and 403 "Access denied" for an absolute path, a ".." component or a
/// link that leads out. The opens that follow are made beneath the root's
/// descriptor as well, which closes the window between this check and them.
Result<std::filesystem::path> resolve_within_root(const std::filesystem::path& root,
                                                  std::string_view rel);

Result<MarkdownFile> read_markdown_file(const std::filesystem::path& root, std::string_view rel);

/// `content` is the request's value (null or absent: nullptr); only a JSON
/// string is accepted. Saving creates a document only when `create` is set
/// (a document deleted on disk is written back): missing folders beneath the
/// root are made on the way, and a path that leaves the project is refused
/// all the same.
Result<MarkdownFile> save_markdown_file(const std::filesystem::path& root, std::string_view rel,
                                        const nlohmann::json* content, bool create = false);

/// The reply for `rel`; metadata is read from `fd`, any descriptor of the
/// file, so it describes the file that was actually opened.
Result<MarkdownFile> file_response(std::string_view rel, const std::filesystem::path& file,
                                   std::string content, int fd);

/// The path of an existing regular file of the project (any type), for the
/// desktop actions: 404 "File not found" otherwise.
Result<std::filesystem::path> resolve_markdown_target(const Project& project, std::string_view rel);
Result<std::filesystem::path> resolve_markdown_target(const std::filesystem::path& registry,
                                                      const std::optional<std::string>& project_id,
                                                      std::string_view rel);

// The operations behind the commands, on an already resolved project.

/// `list_markdown_files`: the JSON array of entries.
Result<nlohmann::ordered_json> list_markdown_files(const Project& project, bool include_content);
/// `read_markdown_file`: a `MarkdownFile`.
Result<nlohmann::ordered_json> read_markdown_file(const Project& project, const std::string& path);
/// `save_markdown_file`: a `MarkdownFile` as saved; `content` may be null.
Result<nlohmann::ordered_json> save_markdown_file(const Project& project, const std::string& path,
                                                  const nlohmann::json& content,
                                                  bool create = false);

}  // namespace markdown
}  // namespace scrivlet
