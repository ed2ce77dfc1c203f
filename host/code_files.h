// Source files referred to from documents: which project file a reference
// such as `src/lib.rs:10-20` names, and the text of such a file for the code
// viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "markdown.h"

namespace scrivlet {

struct Project;

/// Reference texts, exactly as received, mapped to the project-relative path
/// of the file found or to nothing. A `std::map` of `std::string` keeps the
/// members in ascending byte order, the order of the reply.
struct ResolvedRefs {
  std::map<std::string, std::optional<std::string>> resolved;

  bool operator==(const ResolvedRefs&) const = default;
};
/// `{"resolved": {reference: path or null, …}}`.
nlohmann::ordered_json to_json(const ResolvedRefs& r);

namespace code_files {

/// References looked at per call; later ones are left out of the reply.
inline constexpr std::size_t kMaxRefs = 500;
/// Paths in the file index.
inline constexpr std::size_t kMaxIndexPaths = 200'000;
/// Largest file shown in the code viewer.
inline constexpr std::uint64_t kMaxPreviewBytes = 2'097'152;
/// Leading bytes searched for a zero byte, the sign of a binary file.
inline constexpr std::size_t kBinaryProbeBytes = 8'000;

/// `rel` applied to the folder `base` ("." skipped, ".." climbs): the
/// "/"-joined result, or nothing when ".." climbs above `base`'s start or no
/// segment remains.
std::optional<std::string> join_relative(std::span<const std::string> base, std::string_view rel);

/// Whether `rel` passes the containment rule and names an existing regular
/// file of the project, links followed as long as they stay inside.
bool is_regular_file_in_root(const std::filesystem::path& root, std::string_view rel);

/// The relative paths of the project's regular files, depth-first in
/// directory order, skipping build-output and dependency folders and never
/// following links. Once the list reaches `limit`, no further folder is
/// entered, and every folder still being listed stops after its next file
/// (so the list ends up at most one path per open folder above `limit`).
/// Folders are listed by `threads` threads (0: one per core, at most four);
/// the result does not depend on their number.
std::vector<std::string> build_file_index(const std::filesystem::path& root,
                                          std::size_t limit = kMaxIndexPaths, unsigned threads = 0);

/// Which file each of `refs` names, looked for from the document `from`
/// (project-relative): next to the document, then in each folder above it,
/// and at last anywhere in the project by file index. Never fails.
ResolvedRefs resolve_code_refs(const std::filesystem::path& root, std::string_view from,
                               std::span<const std::string> refs);

/// Any project file for the code viewer: 413 above `kMaxPreviewBytes`, 415
/// when it looks binary, invalid UTF-8 replaced.
Result<MarkdownFile> read_code_file(const std::filesystem::path& root, std::string_view rel);

// The operations behind the commands, on an already resolved project.

/// `resolve_code_refs`: a `ResolvedRefs`. A missing "refs" array is the
/// caller's to refuse; a missing "from" is the empty text.
Result<nlohmann::ordered_json> resolve_code_refs(const Project& project, std::string_view from,
                                                 const std::vector<std::string>& refs);
/// `read_code_file`: a `MarkdownFile`.
Result<nlohmann::ordered_json> read_code_file(const Project& project, const std::string& path);

}  // namespace code_files
}  // namespace scrivlet
