// Unsaved drafts of documents, kept by the app until the person saves or
// discards them, so that neither a crash nor a closed window loses what was
// typed.
//
// The store lives beside the project registry, in its "drafts" folder (so the
// app data directory by default), never inside a project folder: one folder
// per project and one JSON file per document, both named by a hash (a path or
// an id may hold any character, and the names tell nothing of either).
// Every file is written with `atomic_write`, so a reader or a crash sees the
// old draft or the new one, never a mix. A draft file that cannot be read or
// understood is passed over with a message on standard error; it never stops
// anything else.
//
// Paths go through the containment rule of the project's documents (a
// ".md" path inside the project) but the document itself need not exist: a
// draft of a document that was deleted on disk stays keepable. Paths are
// keyed by their lexical form without "." and empty components, so
// "./a.md" and "a.md" name one draft.
//
// Operations on one document run in the order they reach the disk. The
// commands run on workers in any order, so a caller waits for one call on a
// document before it makes the next.
#pragma once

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

/// One kept draft.
struct Draft {
  std::string path;  // project-relative, "/"-joined, without "." components
  std::string content;
  std::string saved_at;
  /// The "lastModified" of the disk version the draft started from.
  std::optional<std::string> base_last_modified;
  /// `drafts::content_hash` of that version's text.
  std::optional<std::string> base_hash;

  bool operator==(const Draft&) const = default;
};
/// "path", "content", "savedAt", "baseLastModified", "baseHash" (null when
/// unknown).
nlohmann::ordered_json to_json(const Draft& d);

namespace drafts {

/// The store of the registry file `registry`: "drafts" in its folder.
std::filesystem::path store_folder(const std::filesystem::path& registry);

/// SHA-256 of `text`'s bytes as 64 lower-case hexadecimal digits, the form
/// in which the page's own SHA-256 digest is compared with `base_hash`.
std::string content_hash(std::string_view text);

/// The key of the document `rel` of `project`: its path after the
/// containment rule of the project's documents, "/"-joined without "." and
/// empty components. The document need not exist. Errors as the other
/// commands give them.
Result<std::string> document_key(const Project& project, std::string_view rel);

/// What the page tells about the disk version a draft started from.
struct Base {
  std::optional<std::string> last_modified;
  /// The version's text; only its hash is kept.
  std::optional<std::string> content;
};

/// Keeps `content` as the draft of `rel`, replacing any earlier one. The
/// reply leaves out the text. When the project has left the registry by the
/// time the draft is written, the draft is taken back and the project is
/// not found.
Result<nlohmann::ordered_json> save_draft(const std::filesystem::path& registry,
                                          const Project& project, std::string_view rel,
                                          const std::string& content, const Base& base);

/// The draft of `rel` as `to_json` gives it, or null when there is none.
Result<nlohmann::ordered_json> read_draft(const std::filesystem::path& registry,
                                          const Project& project, std::string_view rel);

/// Removes the draft of `rel`; null, also when there was none.
Result<nlohmann::ordered_json> discard_draft(const std::filesystem::path& registry,
                                             const Project& project, std::string_view rel);

/// `{"drafts": [{"path", "savedAt"}]}`, sorted by path.
Result<nlohmann::ordered_json> list_drafts(const std::filesystem::path& registry,
                                           const Project& project);

/// The `baseHash` of every kept draft of the project `project_id`, or of
/// every project when none is named (then any base a draft file names
/// counts, whatever else is wrong with the file: the answer only keeps texts
/// from being dropped). Files that cannot be read are passed over.
std::unordered_set<std::string> base_hashes(const std::filesystem::path& registry,
                                            std::optional<std::string_view> project_id);

/// Removes every draft of the project `project_id`. Never fails: what cannot
/// be removed is reported on standard error.
void remove_project_drafts(const std::filesystem::path& registry, std::string_view project_id);

}  // namespace drafts
}  // namespace scrivlet
