/*
 * Keeps unsaved drafts of project documents as JSON files in a "drafts" folder beside the registry
 * file, one subfolder per project named by the SHA-256 hex of its id and one file per document
 * named by the hash of its normalized path. `document_key` checks and normalizes the path the page
 * sends; `save_draft` writes atomically and then checks the registry again; `read_draft` and
 * `list_drafts` go through `load`, which checks the fields, the owning project and the file name.
 * `base_hashes` collects the hashes of the texts drafts were based on, and `remove_project_drafts`
 * deletes a project's subfolder. Files that cannot be read or parsed are reported on stderr and
 * treated as absent.
 */
#include "drafts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "fsutil.h"
#include "markdown.h"
#include "projects.h"
#include "safe_open.h"

namespace scrivlet {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// An absent value is written as JSON null, so the key is always present.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

// `ordered_json` keeps the keys in this order in the stored file and in replies.
ordered_json to_json(const Draft& d) {
  ordered_json j = ordered_json::object();
  j["path"] = d.path;
  j["content"] = d.content;
  j["savedAt"] = d.saved_at;
  j["baseLastModified"] = text_or_null(d.base_last_modified);
  j["baseHash"] = text_or_null(d.base_hash);
  return j;
}

namespace drafts {
namespace {

// SHA-256 gives 32 bytes, written as 64 lowercase hex digits.
constexpr std::size_t kHashDigits = 64;
constexpr std::string_view kExtension = ".json";

void report(const fs::path& file, std::string_view why) {
  // A `string_view` need not end in a NUL, so its length is passed with "%.*s".
  std::fprintf(stderr, "[drafts] ignoring %s: %.*s\n", file.c_str(), static_cast<int>(why.size()),
               why.data());
}

// Hashing the id gives a fixed-length name made of hex digits only, whatever characters the id
// holds.
fs::path project_folder(const fs::path& registry, std::string_view project_id) {
  return store_folder(registry) / content_hash(project_id);
}

fs::path draft_file(const fs::path& registry, std::string_view project_id, std::string_view key) {
  // For a registry at "/x/registry.json" this is "/x/drafts/<hash of the id>/<hash of the
  // key>.json".
  return project_folder(registry, project_id) / (content_hash(key) + std::string(kExtension));
}

/// Whether the nearest part of `key` that exists leads out of the project:
/// the document may be missing, but a folder on its way that is a link to
/// the outside puts it outside all the same.
bool leads_out(const std::string& root, std::string_view key) {
  auto root_fd = safe_open::open_root(root);
  if (!root_fd) return false;
  for (std::string_view part = key;;) {
    auto fd = safe_open::open_beneath(root_fd->get(), part, O_PATH);
    if (fd) return false;
    if (safe_open::is_escape(fd.error())) return true;
    const auto slash = part.rfind('/');
    if (fd.error() != std::errc::no_such_file_or_directory || slash == std::string_view::npos)
      return false;
    part = part.substr(0, slash);
  }
}

/// The fields of a draft file, or why it cannot be one.
std::expected<Draft, std::string> parse_draft(const std::string& text,
                                              std::string_view project_id) {
  // Malformed JSON yields a discarded value instead of an exception.
  const json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::unexpected("not valid JSON");
  if (!j.is_object()) return std::unexpected("not a JSON object");
  Draft d;
  std::string owner;
  // All four are required; a missing or non-string one rejects the whole file.
  const std::pair<std::string_view, std::string*> texts[] = {
      {"projectId", &owner}, {"path", &d.path}, {"content", &d.content}, {"savedAt", &d.saved_at}};
  for (const auto& [key, out] : texts) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
      return std::unexpected("\"" + std::string(key) + "\" is not a string");
    *out = it->get<std::string>();
  }
  // A missing key and null both leave the optional empty.
  const std::pair<std::string_view, std::optional<std::string>*> optional_texts[] = {
      {"baseLastModified", &d.base_last_modified}, {"baseHash", &d.base_hash}};
  for (const auto& [key, out] : optional_texts) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string())
      return std::unexpected("\"" + std::string(key) + "\" is neither a string nor null");
    *out = it->get<std::string>();
  }
  // A copy of another project's draft in this folder is refused even when it is well formed.
  if (owner != project_id) return std::unexpected("it belongs to another project");
  return d;
}

/// The draft kept in `file`, or nothing when there is none or it cannot be
/// used.
std::optional<Draft> load(const fs::path& file, std::string_view project_id) {
  // `O_NOFOLLOW` refuses a symbolic link in the file's own place, and `O_NONBLOCK` keeps a FIFO
  // there from blocking the open. A missing file just means no draft and is not reported.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) report(file, ApiError::io_text({errno, std::system_category()}));
    return std::nullopt;
  }
  const safe_open::Fd owned(fd);
  auto text = safe_open::read_all(fd);
  if (!text) {
    report(file, ApiError::io_text(text.error()));
    return std::nullopt;
  }
  auto draft = parse_draft(*text, project_id);
  if (!draft) {
    report(file, draft.error());
    return std::nullopt;
  }
  // The name must be the hash of the path inside: anything else is a stray
  // copy, or the draft of another document.
  if (file.filename() != content_hash(draft->path) + std::string(kExtension)) {
    report(file, "its name does not match the document it holds");
    return std::nullopt;
  }
  return std::move(*draft);
}

bool is_draft_file_name(const std::string& name) {
  // Exactly 64 lowercase hex digits plus ".json"; uppercase digits and temporary names from writes
  // in progress fail.
  if (name.size() != kHashDigits + kExtension.size() || !name.ends_with(kExtension)) return false;
  return std::all_of(name.begin(), name.begin() + kHashDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool in_registry(const fs::path& registry, const std::string& project_id) {
  auto read = projects::read_registry(registry);
  // A registry that cannot be read says nothing about the project; the
  // draft is kept rather than lost.
  if (!read) return true;
  return std::any_of(read->projects.begin(), read->projects.end(),
                     [&](const Project& p) { return p.id == project_id; });
}

}  // namespace

// The path must first pass `resolve_within_root` and end in ".md". Empty and "." segments are then
// dropped, so "./docs//a.md" becomes "docs/a.md" and every spelling of a document shares one draft
// file.
Result<std::string> document_key(const Project& project, std::string_view rel) {
  auto candidate = markdown::resolve_within_root(project.folder_path, rel);
  if (!candidate) return std::unexpected(candidate.error());
  if (!rel.ends_with(".md"))
    return std::unexpected(ApiError::bad_request("Only .md files are allowed"));
  std::string key;
  // Going up to `rel.size()` takes the last segment; when no slash is left, `find` returns npos
  // and `min` ends the segment at the end.
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!key.empty()) key += '/';
      key += part;
    }
    start = end + 1;
  }
  if (leads_out(project.folder_path, key))
    return std::unexpected(ApiError::forbidden("Access denied"));
  return key;
}

fs::path store_folder(const fs::path& registry) {
  const fs::path folder = registry.parent_path();
  // A registry given as a bare file name has no parent, so its drafts go to "./drafts".
  return (folder.empty() ? fs::path(".") : folder) / "drafts";
}

std::string content_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first: the byte 0xA5 becomes "a5".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

Result<ordered_json> save_draft(const fs::path& registry, const Project& project,
                                std::string_view rel, const std::string& content,
                                const Base& base) {
  auto key = document_key(project, rel);
  if (!key) return std::unexpected(key.error());
  Draft draft;
  draft.path = *key;
  draft.content = content;
  draft.saved_at = projects::now_timestamp();
  draft.base_last_modified = base.last_modified;
  // Only the hash of the base text is kept, not the text itself.
  if (base.content) draft.base_hash = content_hash(*base.content);

  // `projectId` comes first, then the draft's fields in `to_json` order.
  ordered_json stored = ordered_json::object();
  stored["projectId"] = project.id;
  ordered_json fields = to_json(draft);
  for (auto& [member, value] : fields.items()) stored[member] = std::move(value);
  std::string bytes;
  try {
    // nlohmann's `dump` throws on strings that are not valid UTF-8; that becomes an internal error
    // instead of escaping as an exception.
    bytes = stored.dump(2) + "\n";
  } catch (const json::exception& e) {
    return std::unexpected(ApiError::internal(e.what()));
  }
  const fs::path file = draft_file(registry, project.id, *key);
  // The write is atomic, so a reader sees the old draft or the new one and never half a file.
  if (const auto ec = fsutil::atomic_write(file, bytes)) return std::unexpected(ApiError::io(ec));

  // The project may have been deleted while the draft was being written;
  // its drafts are removed after the registry is, so this look comes late
  // enough to take back a draft that would outlive it.
  if (!in_registry(registry, project.id)) {
    std::error_code ignored;
    fs::remove(file, ignored);
    return std::unexpected(ApiError::not_found("Project not found: " + project.id));
  }
  // The reply is the stored form without the text the page already has.
  stored.erase("projectId");
  stored.erase("content");
  return stored;
}

Result<ordered_json> read_draft(const fs::path& registry, const Project& project,
                                std::string_view rel) {
  auto key = document_key(project, rel);
  if (!key) return std::unexpected(key.error());
  auto draft = load(draft_file(registry, project.id, *key), project.id);
  // No draft, or one that cannot be used, is answered with null, not an error.
  if (!draft) return ordered_json(nullptr);
  return to_json(*draft);
}

Result<ordered_json> discard_draft(const fs::path& registry, const Project& project,
                                   std::string_view rel) {
  auto key = document_key(project, rel);
  if (!key) return std::unexpected(key.error());
  const fs::path file = draft_file(registry, project.id, *key);
  // A draft that is already gone counts as discarded.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(ApiError::io({errno, std::system_category()}));
  return ordered_json(nullptr);
}

Result<ordered_json> list_drafts(const fs::path& registry, const Project& project) {
  std::vector<Draft> found;
  const fs::path folder = project_folder(registry, project.id);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing project folder ends the loop with `ec` set and yields an empty list without a
  // report.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Temporary files of writes in progress, and anything else, are not drafts.
    if (!is_draft_file_name(it->path().filename().string())) continue;
    if (auto draft = load(it->path(), project.id)) found.push_back(std::move(*draft));
  }
  if (ec && ec != std::errc::no_such_file_or_directory) report(folder, ApiError::io_text(ec));
  // Directory order varies, so drafts are sorted by path for a stable reply.
  std::sort(found.begin(), found.end(),
            [](const Draft& a, const Draft& b) { return a.path < b.path; });
  ordered_json list = ordered_json::array();
  for (const auto& d : found) {
    ordered_json entry = ordered_json::object();
    entry["path"] = d.path;
    entry["savedAt"] = d.saved_at;
    list.push_back(std::move(entry));
  }
  ordered_json reply = ordered_json::object();
  reply["drafts"] = std::move(list);
  return reply;
}

std::unordered_set<std::string> base_hashes(const fs::path& registry,
                                            std::optional<std::string_view> project_id) {
  std::unordered_set<std::string> out;
  std::vector<fs::path> folders;
  std::error_code ec;
  // With a project id, drafts go through the full checks of `load`; without one, every entry of
  // the store folder is taken as a project folder.
  if (project_id) {
    folders.push_back(project_folder(registry, *project_id));
  } else {
    const fs::path store = store_folder(registry);
    fs::directory_iterator it(store, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) folders.push_back(it->path());
    if (ec && ec != std::errc::no_such_file_or_directory) report(store, ApiError::io_text(ec));
  }
  for (const auto& folder : folders) {
    // `ec` may still hold the result of listing the store folder; it is cleared before each folder
    // is listed.
    ec.clear();
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (!is_draft_file_name(it->path().filename().string())) continue;
      if (project_id) {
        auto draft = load(it->path(), *project_id);
        if (draft && draft->base_hash) out.insert(*draft->base_hash);
        continue;
      }
      // Across projects the answer only keeps texts from being dropped, so
      // any base a draft file names counts, whoever it belongs to.
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      const safe_open::Fd owned(fd);
      auto text = safe_open::read_all(fd);
      if (!text) continue;
      const json j = json::parse(*text, nullptr, /*allow_exceptions=*/false);
      if (!j.is_object()) continue;
      const auto base = j.find("baseHash");
      if (base != j.end() && base->is_string()) out.insert(base->get<std::string>());
    }
    if (ec && ec != std::errc::no_such_file_or_directory) report(folder, ApiError::io_text(ec));
  }
  return out;
}

void remove_project_drafts(const fs::path& registry, std::string_view project_id) {
  const fs::path folder = project_folder(registry, project_id);
  std::error_code ec;
  // `remove_all` reports no error when the folder does not exist, so a project with no drafts is
  // removed silently.
  fs::remove_all(folder, ec);
  if (ec)
    std::fprintf(stderr, "[drafts] could not remove the drafts in %s: %s\n", folder.c_str(),
                 ApiError::io_text(ec).c_str());
}

}  // namespace drafts
}  // namespace scrivlet
