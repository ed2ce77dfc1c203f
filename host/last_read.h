// The version of each document that the person last saw, kept so the app
// can say what changed on disk since then.
//
// The store lives beside the project registry, in its "last-read" folder (so
// the app data directory by default), next to the drafts and never inside a
// project folder:
//
//   blobs/<hash>               each text once, named by `drafts::content_hash`
//   projects/<hash of id>/     one folder per project:
//     index.<g>.json           path -> last-read hash and time, and the
//                              (size, times, inode) -> hash cache of the disk
//     journal.<g>              what happened since that index was written,
//                              one JSON line per change
//     lock                     taken around every use of the two above
//
// A read appends one line to the journal (and writes the text only when no
// earlier read kept it), so it costs a small write however large the project;
// once the journal grows past a limit it is folded into the index of the next
// generation, written with `atomic_write`. A line cut short by a crash is
// passed over, and a crash while folding leaves either generation whole.
// Anything that cannot be read or understood is passed over with a message
// on standard error and written afresh; a text whose bytes do not hash to its
// name is never served.
//
// Texts are bounded (`kBlobBudget` for the whole app): the least recently
// read go first, except the versions kept drafts started from. Eviction drops
// texts only, never what the index says was read, so change marks never
// depend on how much text is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "error.h"

namespace scrivlet {

struct Project;

namespace last_read {

/// The store of the registry file `registry`: "last-read" in its folder.
std::filesystem::path store_folder(const std::filesystem::path& registry);

/// The bytes of kept texts the app allows itself.
inline constexpr std::uint64_t kBlobBudget = 64ull * 1024 * 1024;
/// The journal bytes after which the journal is folded into the index.
inline constexpr std::uint64_t kJournalLimit = 256 * 1024;

/// The points between the steps of a write, where a test may stop it as a
/// crash would.
enum class Step {
  TextWritten,     // the text is kept, the read not yet recorded
  SnapshotWritten  // the next index written, the generation before not yet removed
};

/// A disk version hashed this soon after it last changed may change again
/// within the same tick of the file system's clock (two seconds on the
/// coarsest) without its size and times showing it, so its hash is not
/// trusted to stand for it: it is hashed again next time.
inline constexpr std::int64_t kSettleNanos = 2'000'000'000;

struct Options {
  std::uint64_t blob_budget = kBlobBudget;
  std::uint64_t journal_limit = kJournalLimit;
  std::int64_t settle_nanos = kSettleNanos;
  /// Called at each `Step`; throwing leaves the store as a crash there would.
  std::function<void(Step)> after_step;
};

/// Whether `text` is 64 lower-case hexadecimal digits, the only form in which
/// a hash is ever taken from outside.
bool is_hash(std::string_view text);

/// `mark_document_read`: `content` becomes the last-read version of `rel`.
/// `{"path", "hash", "readAt"}`.
Result<nlohmann::ordered_json> mark_document_read(const std::filesystem::path& registry,
                                                  const Project& project, std::string_view rel,
                                                  const std::string& content,
                                                  const Options& options = {});

/// `read_last_read`: `{"path", "content", "hash", "readAt"}`, "content" null
/// when the text is not kept; null when the document was never read.
Result<nlohmann::ordered_json> read_last_read(const std::filesystem::path& registry,
                                              const Project& project, std::string_view rel);

/// `read_stored_version`: `{"hash", "content"}` of a kept text that the
/// project's index or drafts name, else null. 400 for a malformed hash.
Result<nlohmann::ordered_json> read_stored_version(const std::filesystem::path& registry,
                                                   const Project& project, std::string_view hash);

/// `list_changed_documents`: `{"documents": [{"path", "lastModified", "hash",
/// "isNew"}]}` for every document of the project (as `list_markdown_files`
/// finds them) whose text differs from its last-read version or that was
/// never read, newest first. The first listing of a project counts what is
/// there as read.
Result<nlohmann::ordered_json> list_changed_documents(const std::filesystem::path& registry,
                                                      const Project& project,
                                                      const Options& options = {});

/// Removes what the store keeps of the project `project_id` (its texts go
/// with the next eviction). Never fails: what cannot be removed is reported
/// on standard error.
void remove_project(const std::filesystem::path& registry, std::string_view project_id);

}  // namespace last_read
}  // namespace scrivlet
