#include "last_read.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "drafts.h"
#include "folder_walk.h"
#include "fsutil.h"
#include "markdown.h"
#include "projects.h"
#include "safe_open.h"

namespace scrivlet::last_read {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kLock = "lock";

std::error_code last_error() { return {errno, std::system_category()}; }

void report(const fs::path& file, std::string_view why) {
  std::fprintf(stderr, "[last-read] ignoring %s: %.*s\n", file.c_str(),
               static_cast<int>(why.size()), why.data());
}

std::int64_t to_nanos(std::int64_t seconds, std::int64_t nanos) {
  return seconds * 1'000'000'000 + nanos;
}

std::int64_t now_nanos() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return to_nanos(t.tv_sec, t.tv_nsec);
}

/// Strictly increasing within the process, so texts read one after another
/// never share a time of last use, whatever the clock's resolution.
struct timespec next_use_time() {
  static std::atomic<std::int64_t> last{0};
  const std::int64_t now = now_nanos();
  std::int64_t prev = last.load();
  std::int64_t next;
  do next = now > prev ? now : prev + 1;
  while (!last.compare_exchange_weak(prev, next));
  return {static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
}

std::string dump(const json& j) {
  // Paths come from listings that replace invalid UTF-8, and from the page;
  // the replacement keeps a stray byte from failing a whole write.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

fs::path project_folder(const fs::path& registry, std::string_view project_id) {
  return store_folder(registry) / "projects" / drafts::content_hash(project_id);
}

fs::path blob_folder(const fs::path& registry) { return store_folder(registry) / "blobs"; }

/// The whole content of a store file; nothing when it is missing or cannot
/// be read (said on standard error, and `damaged` set).
std::optional<std::string> read_store_file(const fs::path& file, bool& damaged) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      report(file, ApiError::io_text(last_error()));
      damaged = true;
    }
    return std::nullopt;
  }
  const safe_open::Fd owned(fd);
  auto text = safe_open::read_all(fd);
  if (!text) {
    report(file, ApiError::io_text(text.error()));
    damaged = true;
    return std::nullopt;
  }
  return std::move(*text);
}

// ---- the index of one project ----

/// What identifies one version of a file on disk without reading it, and
/// the hash of that version.
struct DiskStamp {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // nanoseconds since the epoch
  std::int64_t ctime = 0;
  std::uint64_t ino = 0;
  std::string hash;

  bool same_version(const DiskStamp& o) const {
    return size == o.size && mtime == o.mtime && ctime == o.ctime && ino == o.ino;
  }
};

struct Entry {
  std::optional<std::string> hash;  // of the last-read version
  std::string read_at;
  std::optional<DiskStamp> disk;
};

struct Index {
  /// Of the files it was read from.
  std::uint64_t generation = 0;
  bool seeded = false;
  std::unordered_map<std::string, Entry> entries;
  /// Something was passed over: the index is to be written afresh.
  bool damaged = false;
};

json record_json(const Entry& e) {
  json j = json::object();
  if (e.hash) {
    j["hash"] = *e.hash;
    j["readAt"] = e.read_at;
  }
  if (e.disk)
    j["disk"] =
        json::array({e.disk->size, e.disk->mtime, e.disk->ctime, e.disk->ino, e.disk->hash});
  return j;
}

/// The fields of one record (an index entry or a journal line), or why it
/// cannot be one.
std::expected<Entry, std::string> parse_record(const json& j) {
  if (!j.is_object()) return std::unexpected("not a JSON object");
  Entry e;
  if (const auto h = j.find("hash"); h != j.end()) {
    const auto at = j.find("readAt");
    if (!h->is_string() || !is_hash(h->get_ref<const std::string&>()))
      return std::unexpected("\"hash\" is not a hash");
    if (at == j.end() || !at->is_string()) return std::unexpected("\"readAt\" is not a string");
    e.hash = h->get<std::string>();
    e.read_at = at->get<std::string>();
  }
  if (const auto d = j.find("disk"); d != j.end()) {
    if (!d->is_array() || d->size() != 5 || !(*d)[0].is_number_unsigned() ||
        !(*d)[1].is_number_integer() || !(*d)[2].is_number_integer() ||
        !(*d)[3].is_number_unsigned() || !(*d)[4].is_string() ||
        !is_hash((*d)[4].get_ref<const std::string&>()))
      return std::unexpected("\"disk\" is not a file's stamp");
    e.disk = DiskStamp{(*d)[0].get<std::uint64_t>(), (*d)[1].get<std::int64_t>(),
                       (*d)[2].get<std::int64_t>(), (*d)[3].get<std::uint64_t>(),
                       (*d)[4].get<std::string>()};
  }
  return e;
}

void merge(Index& index, const std::string& path, Entry e) {
  Entry& into = index.entries[path];
  if (e.hash) {
    into.hash = std::move(e.hash);
    into.read_at = std::move(e.read_at);
  }
  if (e.disk) into.disk = std::move(e.disk);
}

void load_snapshot(const fs::path& file, std::string_view project_id, Index& index) {
  auto text = read_store_file(file, index.damaged);
  if (!text) return;
  const json j = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  std::string why;
  if (j.is_discarded()) {
    why = "not valid JSON";
  } else if (!j.is_object()) {
    why = "not a JSON object";
  } else if (const auto owner = j.find("projectId");
             owner == j.end() || !owner->is_string() || *owner != project_id) {
    why = "it belongs to another project";
  } else if (const auto docs = j.find("documents"); docs == j.end() || !docs->is_object()) {
    why = "\"documents\" is not an object";
  }
  if (!why.empty()) {
    report(file, why);
    index.damaged = true;
    return;
  }
  const auto seeded = j.find("seeded");
  index.seeded = seeded != j.end() && seeded->is_boolean() && seeded->get<bool>();
  for (const auto& [path, value] : j["documents"].items()) {
    auto e = parse_record(value);
    if (!e) {
      report(file, "the entry of \"" + path + "\": " + e.error());
      index.damaged = true;
      continue;
    }
    merge(index, path, std::move(*e));
  }
}

void load_journal(const fs::path& file, Index& index) {
  auto text = read_store_file(file, index.damaged);
  if (!text) return;
  std::size_t line_no = 0;
  for (std::size_t start = 0; start < text->size();) {
    const std::size_t end = text->find('\n', start);
    ++line_no;
    const std::string_view line =
        std::string_view(*text).substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? text->size() : end + 1;
    auto fail = [&](std::string_view why) {
      report(file, "line " + std::to_string(line_no) + ": " + std::string(why));
      index.damaged = true;
    };
    if (end == std::string::npos) {
      fail("cut short");
      break;
    }
    if (line.empty()) continue;
    const json j = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) {
      fail("not a JSON object");
      continue;
    }
    if (const auto seeded = j.find("seeded"); seeded != j.end()) {
      if (!seeded->is_boolean())
        fail("\"seeded\" is not a boolean");
      else
        index.seeded = index.seeded || seeded->get<bool>();
      continue;
    }
    const auto path = j.find("path");
    if (path == j.end() || !path->is_string()) {
      fail("\"path\" is not a string");
      continue;
    }
    auto e = parse_record(j);
    if (!e) {
      fail(e.error());
      continue;
    }
    merge(index, path->get<std::string>(), std::move(*e));
  }
}

// The index of generation g is "index.<g>.json" and the journal of what
// happened since "journal.<g>". Folding the journal into the index writes the
// index of the next generation and only then removes the two files before it,
// so a crash in between leaves a journal that the newest index already holds,
// and that journal is never read again (replayed over a newer index, it would
// take back the reads recorded since).

fs::path index_file(const fs::path& folder, std::uint64_t generation) {
  return folder / ("index." + std::to_string(generation) + ".json");
}

fs::path journal_file(const fs::path& folder, std::uint64_t generation) {
  return folder / ("journal." + std::to_string(generation));
}

/// The generation in a store file's name "<stem>.<g><suffix>".
std::optional<std::uint64_t> generation_of(std::string_view name, std::string_view stem,
                                           std::string_view suffix) {
  if (!name.starts_with(stem) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(stem.size());
  name.remove_suffix(suffix.size());
  std::uint64_t g = 0;
  if (name.empty() || name.size() > 19 || name.find_first_not_of("0123456789") != name.npos)
    return std::nullopt;
  for (const char c : name) g = g * 10 + static_cast<std::uint64_t>(c - '0');
  return g;
}

/// The newest generation of the project's index; 0 before the first.
std::uint64_t current_generation(const fs::path& folder) {
  std::uint64_t newest = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (auto g = generation_of(it->path().filename().native(), "index.", ".json"))
      newest = std::max(newest, *g);
  return newest;
}

Index load(const fs::path& folder, std::string_view project_id) {
  Index index;
  index.generation = current_generation(folder);
  load_snapshot(index_file(folder, index.generation), project_id, index);
  load_journal(journal_file(folder, index.generation), index);
  return index;
}

/// Writes the whole index as the next generation and drops the files of the
/// generations before, journal included: the new index holds it.
std::error_code compact(const fs::path& folder, std::string_view project_id, const Index& index,
                        const Options& options) {
  json documents = json::object();
  for (const auto& [path, e] : index.entries)
    if (e.hash || e.disk) documents[path] = record_json(e);
  json doc = json::object();
  doc["projectId"] = project_id;
  doc["seeded"] = index.seeded;
  doc["documents"] = std::move(documents);
  const std::uint64_t next = index.generation + 1;
  if (auto ec = fsutil::atomic_write(index_file(folder, next), dump(doc) + "\n")) return ec;
  if (options.after_step) options.after_step(Step::SnapshotWritten);
  // Everything of earlier generations goes, and with it whatever could not
  // be read there (a folder where a file belongs), and what writers killed
  // on their way left.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> gone;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const auto index_gen = generation_of(name, "index.", ".json");
    const auto journal_gen = generation_of(name, "journal.", "");
    const auto temp = fsutil::parse_temp_name(name);
    if ((index_gen && *index_gen < next) || (journal_gen && *journal_gen < next) ||
        (temp && fsutil::is_stale(*temp)))
      gone.push_back(it->path());
  }
  for (const auto& path : gone) fs::remove_all(path, ec);
  return {};
}

/// Appends `lines` to the journal in one write. A line that a crash cut
/// short is closed first, so the new ones stay lines of their own.
std::error_code append(const fs::path& folder, std::uint64_t generation, std::string_view lines) {
  const fs::path journal = journal_file(folder, generation);
  const int fd =
      ::open(journal.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  const safe_open::Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  std::string bytes;
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) return last_error();
  if (last != '\n') bytes += '\n';
  bytes += lines;
  if (auto ec = fsutil::write_all(fd, bytes)) return ec;
  if (::fdatasync(fd) != 0) return last_error();
  return {};
}

/// The journal's size, 0 when there is none.
std::uint64_t journal_size(const fs::path& folder, std::uint64_t generation) {
  struct stat st {};
  if (::stat(journal_file(folder, generation).c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

/// Records `lines` (journal lines that `index` already holds): appended, or
/// the whole index written afresh when the journal would grow past its limit
/// or the index was damaged.
std::error_code record(const fs::path& folder, std::string_view project_id, const Index& index,
                       std::string_view lines, const Options& options) {
  if (!index.damaged &&
      journal_size(folder, index.generation) + lines.size() <= options.journal_limit) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec;
    ec = append(folder, index.generation, lines);
    if (!ec) return ec;
    // A journal that cannot be added to (a folder in its place) is left
    // behind with its generation.
    report(journal_file(folder, index.generation), ApiError::io_text(ec));
  }
  return compact(folder, project_id, index, options);
}

/// The project's lock, waited for. `create`: make the store's folder when
/// missing; otherwise a store that does not exist answers ENOENT.
std::expected<fsutil::FileLock, std::error_code> lock_project(const fs::path& folder, bool create) {
  const fs::path file = folder / kLock;
  if (create) return fsutil::lock_exclusive(file);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  fsutil::FileLock lock(fd);
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(last_error());
  return lock;
}

bool in_registry(const fs::path& registry, const std::string& project_id) {
  auto read = projects::read_registry(registry);
  // A registry that cannot be read says nothing about the project.
  if (!read) return true;
  return std::any_of(read->projects.begin(), read->projects.end(),
                     [&](const Project& p) { return p.id == project_id; });
}

/// Takes back what was written for a project that left the registry while
/// it was being written: its store is removed after the registry entry is.
Result<void> still_registered(const fs::path& registry, const Project& project) {
  if (in_registry(registry, project.id)) return {};
  remove_project(registry, project.id);
  return std::unexpected(ApiError::not_found("Project not found: " + project.id));
}

// ---- the kept texts ----

/// The kept text named `hash`, when its bytes still hash to the name; one
/// that does not is removed, to be written again by the next read of it.
std::optional<std::string> read_blob(const fs::path& file, std::string_view hash) {
  bool damaged = false;
  auto text = read_store_file(file, damaged);
  if (!text) {
    if (damaged) {
      std::error_code ignored;
      fs::remove_all(file, ignored);
    }
    return std::nullopt;
  }
  if (drafts::content_hash(*text) != hash) {
    report(file, "its bytes do not hash to its name");
    ::unlink(file.c_str());
    return std::nullopt;
  }
  return text;
}

void touch(const fs::path& file) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, next_use_time()};
  ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

/// Removes the least recently read texts until they take at most seven
/// eighths of the budget (so the next few reads do not start another round),
/// sparing `keep` and the bases of kept drafts. The bytes left.
std::uint64_t evict(const fs::path& registry, std::string_view keep, std::uint64_t budget) {
  struct Kept {
    std::string name;
    std::uint64_t size;
    std::int64_t used;
  };
  std::vector<Kept> kept;
  std::uint64_t total = 0;
  const fs::path folder = blob_folder(registry);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // A text is seldom written twice, so what a killed writer left beside
    // one is cleared here rather than by the next write of it.
    if (const auto temp = fsutil::parse_temp_name(name); temp && fsutil::is_stale(*temp)) {
      ::unlink(it->path().c_str());
      continue;
    }
    struct stat st {};
    if (!is_hash(name) || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    total += size;
    kept.push_back({std::move(name), size, to_nanos(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)});
  }
  if (total <= budget) return total;
  std::unordered_set<std::string> spared = drafts::base_hashes(registry, std::nullopt);
  spared.emplace(keep);
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.used != b.used ? a.used < b.used : a.name < b.name;
  });
  const std::uint64_t target = budget - budget / 8;
  for (const auto& k : kept) {
    if (total <= target) break;
    if (spared.contains(k.name)) continue;
    const fs::path file = folder / k.name;
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) total -= k.size;
  }
  return total;
}

/// The bytes of kept texts, per store, as far as this process knows: found
/// by a look at the folder the first time, then counted as texts are added,
/// and looked at again whenever the count passes the budget.
struct Ledger {
  std::mutex mutex;
  std::unordered_map<std::string, std::uint64_t> totals;
};

void account(const fs::path& registry, std::uint64_t added, std::string_view keep,
             std::uint64_t budget) {
  static Ledger ledger;
  const std::lock_guard guard(ledger.mutex);
  const std::string key = blob_folder(registry).string();
  auto it = ledger.totals.find(key);
  if (it == ledger.totals.end()) {
    // The first look counts the text just added as well.
    it = ledger.totals.emplace(key, evict(registry, keep, budget)).first;
    return;
  }
  it->second += added;
  if (it->second > budget) it->second = evict(registry, keep, budget);
}

/// Keeps `content` as the text `hash`: written when it is not kept already,
/// and counted as read now either way.
std::error_code keep_text(const fs::path& registry, const std::string& hash,
                          const std::string& content, std::uint64_t budget) {
  const fs::path file = blob_folder(registry) / hash;
  if (read_blob(file, hash)) {
    touch(file);
    return {};
  }
  if (auto ec = fsutil::atomic_write(file, content)) return ec;
  touch(file);
  account(registry, content.size(), hash, budget);
  return {};
}

// ---- the disk ----

std::optional<DiskStamp> stamp_of(const struct statx& stx) {
  if (!S_ISREG(stx.stx_mode)) return std::nullopt;
  return DiskStamp{stx.stx_size,
                   to_nanos(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec),
                   to_nanos(stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec),
                   stx.stx_ino,
                   {}};
}

/// The stamp of `rel` without reading it. The listing just found the file
/// without following links, and what it answers is only compared with what
/// this store itself recorded, so a look by path is enough.
std::optional<DiskStamp> look(int root_fd, const std::string& rel) {
  struct statx stx {};
  if (::statx(root_fd, rel.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO, &stx) != 0)
    return std::nullopt;
  return stamp_of(stx);
}

struct Hashed {
  DiskStamp stamp;
  /// Whether the stamp may stand for the text from now on: the file was
  /// read whole and had not changed just before.
  bool settled = false;
};

/// Reads `rel` beneath the project root and hashes it.
std::optional<Hashed> hash_file(int root_fd, const std::string& rel, std::int64_t settle_nanos) {
  // The listing found a regular file; should it have been swapped since,
  // a FIFO must not block the open and a device must not become the
  // terminal, and anything but a regular file is left out after the open.
  auto fd = safe_open::open_beneath(root_fd, rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = safe_open::read_all(fd->get());
  if (!text) return std::nullopt;
  Hashed h;
  h.stamp = {
      static_cast<std::uint64_t>(st.st_size), to_nanos(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
      to_nanos(st.st_ctim.tv_sec, st.st_ctim.tv_nsec), st.st_ino, drafts::content_hash(*text)};
  h.settled = text->size() == h.stamp.size &&
              now_nanos() - std::max(h.stamp.mtime, h.stamp.ctime) >= settle_nanos;
  return h;
}

/// Hashes the files `rels` on a few threads: reading them is mostly waiting
/// on the kernel, as in the walk that listed them.
std::vector<std::optional<Hashed>> hash_files(int root_fd,
                                              const std::vector<const std::string*>& rels,
                                              std::int64_t settle_nanos) {
  std::vector<std::optional<Hashed>> out(rels.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < rels.size();)
      out[i] = hash_file(root_fd, *rels[i], settle_nanos);
  };
  // Threads pay off only for more than a handful of files.
  const unsigned threads = static_cast<unsigned>(
      std::min<std::size_t>(folder_walk::default_threads(), rels.size() / 32));
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  return out;
}

}  // namespace

fs::path store_folder(const fs::path& registry) {
  const fs::path folder = registry.parent_path();
  return (folder.empty() ? fs::path(".") : folder) / "last-read";
}

bool is_hash(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Result<ordered_json> mark_document_read(const fs::path& registry, const Project& project,
                                        std::string_view rel, const std::string& content,
                                        const Options& options) {
  auto key = drafts::document_key(project, rel);
  if (!key) return std::unexpected(key.error());
  const std::string hash = drafts::content_hash(content);
  if (auto ec = keep_text(registry, hash, content, options.blob_budget))
    return std::unexpected(ApiError::io(ec));
  if (options.after_step) options.after_step(Step::TextWritten);

  Entry entry;
  entry.hash = hash;
  entry.read_at = projects::now_timestamp();
  json line = record_json(entry);
  line["path"] = *key;
  const fs::path folder = project_folder(registry, project.id);
  {
    auto lock = lock_project(folder, /*create=*/true);
    if (!lock) return std::unexpected(ApiError::io(lock.error()));
    const std::string bytes = dump(line) + "\n";
    std::error_code ec;
    const std::uint64_t generation = current_generation(folder);
    bool appended = false;
    if (journal_size(folder, generation) + bytes.size() <= options.journal_limit) {
      ec = append(folder, generation, bytes);
      appended = !ec;
      // A journal that cannot be added to (a folder in its place) is left
      // behind with its generation.
      if (ec) report(journal_file(folder, generation), ApiError::io_text(ec));
    }
    if (!appended) {
      Index index = load(folder, project.id);
      merge(index, *key, entry);
      ec = compact(folder, project.id, index, options);
    }
    if (ec) return std::unexpected(ApiError::io(ec));
  }
  if (auto registered = still_registered(registry, project); !registered)
    return std::unexpected(registered.error());

  ordered_json reply = ordered_json::object();
  reply["path"] = *key;
  reply["hash"] = hash;
  reply["readAt"] = entry.read_at;
  return reply;
}

Result<ordered_json> read_last_read(const fs::path& registry, const Project& project,
                                    std::string_view rel) {
  auto key = drafts::document_key(project, rel);
  if (!key) return std::unexpected(key.error());
  const fs::path folder = project_folder(registry, project.id);
  Index index;
  {
    auto lock = lock_project(folder, /*create=*/false);
    if (!lock) {
      if (lock.error() == std::errc::no_such_file_or_directory) return ordered_json(nullptr);
      return std::unexpected(ApiError::io(lock.error()));
    }
    index = load(folder, project.id);
  }
  const auto it = index.entries.find(*key);
  if (it == index.entries.end() || !it->second.hash) return ordered_json(nullptr);
  const Entry& e = it->second;
  auto text = read_blob(blob_folder(registry) / *e.hash, *e.hash);
  ordered_json reply = ordered_json::object();
  reply["path"] = *key;
  reply["content"] = text ? ordered_json(std::move(*text)) : ordered_json(nullptr);
  reply["hash"] = *e.hash;
  reply["readAt"] = e.read_at;
  return reply;
}

Result<ordered_json> read_stored_version(const fs::path& registry, const Project& project,
                                         std::string_view hash) {
  if (!is_hash(hash))
    return std::unexpected(
        ApiError::bad_request("Invalid hash: expected 64 lower-case hexadecimal digits"));
  bool named = drafts::base_hashes(registry, project.id).contains(std::string(hash));
  if (!named) {
    const fs::path folder = project_folder(registry, project.id);
    auto lock = lock_project(folder, /*create=*/false);
    if (!lock && lock.error() != std::errc::no_such_file_or_directory)
      return std::unexpected(ApiError::io(lock.error()));
    if (lock) {
      const Index index = load(folder, project.id);
      named = std::any_of(index.entries.begin(), index.entries.end(),
                          [&](const auto& kv) { return kv.second.hash == hash; });
    }
  }
  if (!named) return ordered_json(nullptr);
  auto text = read_blob(blob_folder(registry) / std::string(hash), hash);
  if (!text) return ordered_json(nullptr);
  ordered_json reply = ordered_json::object();
  reply["hash"] = hash;
  reply["content"] = std::move(*text);
  return reply;
}

Result<ordered_json> list_changed_documents(const fs::path& registry, const Project& project,
                                            const Options& options) {
  struct Changed {
    std::string path;
    std::string last_modified;
    std::string hash;
    bool is_new;
  };
  std::vector<Changed> changed;
  ordered_json reply = ordered_json::object();
  reply["documents"] = ordered_json::array();

  auto entries =
      markdown::scan_markdown_files(project.folder_path, false, project.excluded_markdown_folders);
  // A folder that is not there now (an unplugged disk) must not be taken
  // for an empty project: its documents would all count as new later.
  auto root = safe_open::open_root(project.folder_path);
  if (!root) return reply;

  const fs::path folder = project_folder(registry, project.id);
  auto lock = lock_project(folder, /*create=*/true);
  if (!lock) return std::unexpected(ApiError::io(lock.error()));
  Index index = load(folder, project.id);
  const bool seeding = !index.seeded;
  const std::string now = seeding ? projects::now_timestamp() : std::string();
  std::string lines;
  std::unordered_set<std::string_view> listed;
  listed.reserve(entries.size());

  // First what the cache answers; the files it cannot answer for are read
  // and hashed together after.
  struct Seen {
    Entry* entry = nullptr;
    std::optional<std::string> disk_hash;
  };
  std::vector<Seen> seen(entries.size());
  std::vector<std::size_t> unknown;
  std::vector<const std::string*> unknown_paths;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& rel = entries[i].path;
    auto [it, added] = index.entries.try_emplace(rel);
    listed.insert(it->first);
    seen[i].entry = &it->second;
    if (const auto& disk = it->second.disk) {
      const auto stamp = look(root->get(), rel);
      if (!stamp) continue;  // gone since it was listed
      if (disk->same_version(*stamp)) {
        seen[i].disk_hash = disk->hash;
        continue;
      }
    }
    unknown.push_back(i);
    unknown_paths.push_back(&rel);
  }
  auto hashed = hash_files(root->get(), unknown_paths, options.settle_nanos);
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    if (!hashed[k]) continue;
    Seen& s = seen[unknown[k]];
    s.disk_hash = hashed[k]->stamp.hash;
    if (hashed[k]->settled) {
      s.entry->disk = std::move(hashed[k]->stamp);
      json line = record_json(Entry{std::nullopt, {}, s.entry->disk});
      line["path"] = entries[unknown[k]].path;
      lines += dump(line);
      lines += '\n';
    }
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& doc = entries[i];
    Entry& e = *seen[i].entry;
    if (!seen[i].disk_hash) continue;
    std::string& disk_hash = *seen[i].disk_hash;
    if (seeding && !e.hash) {
      e.hash = disk_hash;
      e.read_at = now;
      json line = record_json(Entry{e.hash, e.read_at, std::nullopt});
      line["path"] = doc.path;
      lines += dump(line);
      lines += '\n';
    }
    if (!e.hash || *e.hash != disk_hash)
      changed.push_back({std::move(doc.path), std::move(doc.last_modified), std::move(disk_hash),
                         !e.hash.has_value()});
  }
  if (seeding) {
    index.seeded = true;
    lines += "{\"seeded\":true}\n";
  }

  if (!lines.empty() || index.damaged) {
    // Stamps of files that are gone are dropped whenever the whole index is
    // written; what was read stays, for a file that comes back.
    for (auto it = index.entries.begin(); it != index.entries.end();) {
      if (!listed.contains(it->first) && !it->second.hash) {
        it = index.entries.erase(it);
      } else {
        if (!listed.contains(it->first)) it->second.disk.reset();
        ++it;
      }
    }
    if (auto ec = record(folder, project.id, index, lines, options)) {
      // The listing stands; the next one does the work again.
      report(folder, "the index could not be written: " + ApiError::io_text(ec));
    }
  }
  { const fsutil::FileLock released = std::move(*lock); }
  if (!lines.empty() || index.damaged) {
    if (auto registered = still_registered(registry, project); !registered)
      return std::unexpected(registered.error());
  }

  std::sort(changed.begin(), changed.end(), [](const Changed& a, const Changed& b) {
    return a.last_modified != b.last_modified ? a.last_modified > b.last_modified : a.path < b.path;
  });
  auto& list = reply["documents"];
  for (auto& c : changed) {
    ordered_json j = ordered_json::object();
    j["path"] = std::move(c.path);
    j["lastModified"] = std::move(c.last_modified);
    j["hash"] = std::move(c.hash);
    j["isNew"] = c.is_new;
    list.push_back(std::move(j));
  }
  return reply;
}

void remove_project(const fs::path& registry, std::string_view project_id) {
  const fs::path folder = project_folder(registry, project_id);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec)
    std::fprintf(stderr, "[last-read] could not remove the store of %s: %s\n", folder.c_str(),
                 ApiError::io_text(ec).c_str());
}

}  // namespace scrivlet::last_read
