/*
 * Reads, checks and rewrites the JSON registry of projects, and answers create, update, delete and
 * lookup requests against it. read_registry first runs a SAX pass (RegistryShape) that rejects
 * excess nesting and a repeated "projects", and records repeated project members. It then parses
 * the text, keeps the top-level members other than "projects" in `extra`, and turns each list
 * element into a normalized Project. Each change reads, validates with validate_project_input,
 * finalizes and saves while holding a lock on a file beside the registry. save writes the other
 * members sorted by name, then the finalized projects, through fsutil's atomic write.
 */
#include "projects.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>

#include "fsutil.h"
#include "utf8.h"

namespace scrivlet {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Members in a fixed order, the same as kMembers; ordered_json keeps insertion order, so the file
// always lists them this way.
ordered_json to_json(const Project& p) {
  ordered_json j = ordered_json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["folderPath"] = p.folder_path;
  j["enabled"] = p.enabled;
  j["excludedMarkdownFolders"] = p.excluded_markdown_folders;
  j["createdAt"] = p.created_at;
  j["updatedAt"] = p.updated_at;
  return j;
}

namespace projects {
namespace {

// The Project members. A repeat of one of these inside a project is an error, while repeats of
// other names there are let through.
constexpr std::array<std::string_view, 7> kMembers = {
    "id", "name", "folderPath", "enabled", "excludedMarkdownFolders", "createdAt", "updatedAt"};

/// Names typed in the UI may carry no-break or ideographic spaces; they count too.
std::string trim(std::string_view s) { return std::string(utf8::trim_space(s)); }

/// Whole file as text; a missing file is reported as such to the caller.
std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program this process starts. The error code is
  // returned as is, so read_registry can treat a missing file on its own.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read cut short by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      // errno is captured before close(), which may change it.
      const std::error_code ec(errno, std::system_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

ApiError invalid_config(const std::string& description) {
  return ApiError::internal("Invalid projects config: " + description);
}

/// The reader's own text without its "[json.exception.…] " tag. The reader
/// quotes the bytes it last read, which may be ill-formed UTF-8; those become
/// U+FFFD so that the message can still travel as JSON.
std::string describe(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  // Dumping with error_handler_t::replace turns ill-formed bytes into U+FFFD inside a JSON string
  // literal; parsing that literal back yields the cleaned plain text.
  const std::string quoted =
      json(std::string(what)).dump(-1, ' ', false, json::error_handler_t::replace);
  return json::parse(quoted).get<std::string>();
}

/// Levels of arrays and objects a registry may nest. The registry itself
/// needs four; other members are carried through by steps (copying,
/// writing) that recurse once per level, and a file nested tens of
/// thousands deep would overflow the stack in them.
constexpr std::size_t kMaxDepth = 256;

/// What the JSON reader lets through but a registry must not hold: members
/// given twice, where the reader keeps only one of them (within a project,
/// and the top-level "projects" itself), and nesting beyond `kMaxDepth`.
/// It reads the text event by event, before the reader builds anything.
class RegistryShape : public nlohmann::json_sax<ordered_json> {
 public:
  /// Project members given twice: (element index, member name) in
  /// document order.
  std::vector<std::pair<std::size_t, std::string>> duplicates;
  /// Why the text cannot be a registry at all; empty when it can.
  std::string problem;

  // Scalars count as a value of their parent, which advances an array's element index, but they
  // open no frame.
  bool null() override { return value(false, false); }
  bool boolean(bool) override { return value(false, false); }
  bool number_integer(number_integer_t) override { return value(false, false); }
  bool number_unsigned(number_unsigned_t) override { return value(false, false); }
  bool number_float(number_float_t, const string_t&) override { return value(false, false); }
  bool string(string_t&) override { return value(false, false); }
  bool binary(binary_t&) override { return value(false, false); }
  // Containers open a frame, after the depth check in value().
  bool start_object(std::size_t) override { return value(true, false); }
  bool start_array(std::size_t) override { return value(false, true); }
  bool end_object() override { return pop(); }
  bool end_array() override { return pop(); }
  // `seen` belongs to the innermost object only, so the same name in two different projects is no
  // repeat. A second "projects" directly in the root object stops the parse, because the reader
  // would keep only one of the two lists.
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    const bool repeated = !f.seen.insert(k).second;
    if (repeated && frames_.size() == 1 && k == "projects") {
      problem = "duplicate member \"projects\"";
      return false;
    }
    // A repeat inside a project is only recorded here, tagged with the project's index.
    // project_from_json reports it when it reaches that element, so an error in an earlier element
    // comes first.
    if (repeated && f.project && std::find(kMembers.begin(), kMembers.end(), k) != kMembers.end())
      duplicates.emplace_back(f.index, k);
    f.key = k;
    return true;
  }
  // A syntax error ends the pass with the reader's message; read_registry reports `problem` as the
  // config error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    problem = describe(e);
    return false;
  }

 private:
  // One open array or object. `project_array` marks the list of projects: either the root array or
  // the array under the root's "projects". `project` marks an object element of that list.
  struct Frame {
    bool object = false;
    bool project_array = false;
    bool project = false;
    std::size_t index = 0;  // of this project, or the next element of an array
    std::string key;
    std::set<std::string> seen;
  };

  // Called at the start of every value. The depth check counts open frames: with 256 open, a
  // further array or object fails, while a scalar there is still allowed. Every element of an
  // array takes the parent's next index, scalars included, so [1, {…}] gives the object index 1,
  // matching candidate[1] in read_registry.
  bool value(bool object, bool array) {
    if ((object || array) && frames_.size() >= kMaxDepth) {
      problem = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    Frame next;
    next.object = object;
    if (frames_.empty()) {
      // A root array is itself taken as the project list, as read_registry does.
      next.project_array = array;
    } else {
      Frame& parent = frames_.back();
      if (parent.object) {
        // Only an array directly under the root object's "projects" key is the list; the same key
        // deeper down is not.
        next.project_array = array && frames_.size() == 1 && parent.key == "projects";
      } else {
        const std::size_t at = parent.index++;
        if (parent.project_array && object) {
          next.project = true;
          next.index = at;
        }
      }
    }
    if (object || array) frames_.push_back(std::move(next));
    return true;
  }
  bool pop() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
};

// Builds one Project from element `index` and fails on the first problem, with a message naming
// where it is, such as "projects[2].enabled: expected a boolean, found string". Missing members
// keep the Project defaults, for normalize_project and finalize_for_write to fill.
Result<Project> project_from_json(const ordered_json& j, std::size_t index,
                                  const std::vector<std::pair<std::size_t, std::string>>& dups) {
  const std::string where = "projects[" + std::to_string(index) + "]";
  if (!j.is_object()) {
    return std::unexpected(invalid_config(where + ": expected an object, found " + j.type_name()));
  }
  // Repeats found by the SAX pass for this element fail it, since the parsed value holds only one
  // of the copies.
  for (const auto& [at, member] : dups) {
    if (at == index) {
      return std::unexpected(invalid_config(where + ": duplicate member \"" + member + "\""));
    }
  }
  auto wrong = [&](std::string_view member, std::string_view expected, const ordered_json& v) {
    return std::unexpected(invalid_config(where + "." + std::string(member) + ": expected " +
                                          std::string(expected) + ", found " + v.type_name()));
  };

  Project p;
  // The text members are paired by position with their JSON names, so the two arrays must stay in
  // the same order.
  std::string* texts[] = {&p.id, &p.name, &p.folder_path, &p.created_at, &p.updated_at};
  const std::string_view text_members[] = {"id", "name", "folderPath", "createdAt", "updatedAt"};
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    const auto it = j.find(text_members[k]);
    if (it == j.end()) continue;
    if (!it->is_string()) return wrong(text_members[k], "a string", *it);
    *texts[k] = it->get<std::string>();
  }
  if (const auto it = j.find("enabled"); it != j.end()) {
    if (!it->is_boolean()) return wrong("enabled", "a boolean", *it);
    p.enabled = it->get<bool>();
  }
  if (const auto it = j.find("excludedMarkdownFolders"); it != j.end()) {
    if (!it->is_array()) return wrong("excludedMarkdownFolders", "an array", *it);
    for (std::size_t k = 0; k < it->size(); ++k) {
      const ordered_json& e = (*it)[k];
      // An element error names its position, such as excludedMarkdownFolders[1].
      if (!e.is_string()) {
        return wrong("excludedMarkdownFolders[" + std::to_string(k) + "]", "a string", e);
      }
      p.excluded_markdown_folders.push_back(e.get<std::string>());
    }
  }
  return p;
}

/// Shortest round-trip text of a double, laid out as JavaScript's String(x)
/// does: 7 rather than 7.0, 1e+21 from 21 digits on, 1e-7 below 1e-6.
std::string number_text(double x) {
  char buf[64];
  // Takes the shortest scientific form first. For example, 123.45 gives 1.2345e+02, so the digits
  // are "12345" and the exponent is 2. Then `n` = exponent + 1 is where the decimal point falls,
  // and `k` is the digit count.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  // Integer layout: 1.25e+02 gives digits 125 and n 3, so "125"; 1e+20 gives "1" followed by 20
  // zeros.
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." +
           digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
  }
  return out;
}

// `examined` reports whether stat() succeeded at all, which lets callers tell a missing or
// unreadable path from one that is not a directory. stat follows symbolic links.
bool is_directory(const fs::path& p, bool& examined) {
  struct stat st;
  examined = ::stat(p.c_str(), &st) == 0;
  return examined && S_ISDIR(st.st_mode);
}

/// Whether `inner` is `base` or lies below it, comparing whole components.
bool within(const fs::path& base, const fs::path& inner) {
  // Walks base's components, and inner must match each one in turn. "/a/bc" is not within "/a/b"
  // because "bc" differs from "b" as a whole component, and a shorter inner fails when it runs
  // out.
  auto b = base.begin();
  auto i = inner.begin();
  for (; b != base.end(); ++b, ++i) {
    if (i == inner.end() || *b != *i) return false;
  }
  return true;
}

std::optional<std::size_t> find_by_id(const std::vector<Project>& list, const std::string& id) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].id == id) return k;
  }
  return std::nullopt;
}

/// The lock file of a registry: a hidden sibling of the file the registry
/// path really names, so that every way of naming one registry meets at
/// one lock.
fs::path lock_file_of(const fs::path& registry) {
  // weakly_canonical resolves symbolic links in the part of the path that exists, so a link and
  // its target share one lock; for /data/projects.json the lock is /data/.projects.json.lock. When
  // that fails, the path is used as given.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(registry, ec);
  if (ec || !real.has_filename()) real = registry;
  return real.parent_path() / ("." + real.filename().string() + ".lock");
}

/// Runs one read-modify-write of the registry under its lock. The app and a
/// script, or two app instances, change one registry at the same time; the
/// in-process registry lock cannot see the other process.
template <class Op>
Result<Project> with_file_lock(const fs::path& registry, Op op) {
  // `lock` stays in scope until op() has returned, so the whole read-modify-write runs inside it.
  // A failure to take it is reported as an I/O error, and op never runs.
  auto lock = fsutil::lock_exclusive(lock_file_of(registry));
  if (!lock) return std::unexpected(ApiError::io(lock.error()));
  return op();
}

// Returns null for a non-object input or a missing member. A member whose value is JSON null is
// returned, not treated as missing.
const json* member(const json& input, std::string_view name) {
  if (!input.is_object()) return nullptr;
  const auto it = input.find(name);
  return it == input.end() ? nullptr : &*it;
}

}  // namespace

fs::path config_path(const fs::path& app_data_dir) {
  // A non-blank SCRIVLET_PROJECTS_CONFIG, trimmed, overrides the default path; a value of only
  // spaces is ignored.
  if (const char* env = std::getenv("SCRIVLET_PROJECTS_CONFIG")) {
    std::string value = trim(env);
    if (!value.empty()) return fs::path(value);
  }
  return app_data_dir / "projects.json";
}

Result<Registry> read_registry(const fs::path& path) {
  Registry registry;
  auto text = read_file(path);
  if (!text) {
    // A registry file that does not exist yet reads as an empty registry, so the first create can
    // write it.
    if (text.error() == std::errc::no_such_file_or_directory) return registry;
    return std::unexpected(ApiError::io(text.error()));
  }
  // Whitespace-only text also reads as an empty registry.
  if (trim(*text).empty()) return registry;

  // The reader would take a NUL for the end of the text and ignore the rest.
  if (const auto nul = text->find('\0'); nul != std::string::npos)
    return std::unexpected(invalid_config("unexpected NUL byte at offset " + std::to_string(nul)));
  RegistryShape shape;
  // The SAX pass runs before the real parse, so repeated members and excess depth are caught
  // before the tree is built.
  if (!ordered_json::sax_parse(*text, &shape))
    return std::unexpected(invalid_config(shape.problem));
  ordered_json root;
  try {
    // The SAX pass has already accepted the syntax; the catch still turns any exception into a
    // config error.
    root = ordered_json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(invalid_config(describe(e)));
  }

  ordered_json candidate;
  // Other top-level members go to `extra` untouched so that save writes them back. "projects" is
  // removed first, so it lives only in `projects`.
  if (root.is_object()) {
    if (auto it = root.find("projects"); it != root.end()) {
      candidate = std::move(*it);
      root.erase(it);
    }
    registry.extra = std::move(root);
  } else {
    // A root that is not an object is itself the candidate list.
    candidate = std::move(root);
  }

  // A candidate that is not an array gives an empty list without error. This covers no "projects"
  // member, or one that is null, a number, text or an object.
  if (candidate.is_array()) {
    for (std::size_t k = 0; k < candidate.size(); ++k) {
      auto p = project_from_json(candidate[k], k, shape.duplicates);
      if (!p) return std::unexpected(p.error());
      // Each stored entry is normalized on read. Ids, timestamps and the folder path's normal form
      // are completed only when the entry is written.
      registry.projects.push_back(normalize_project(std::move(*p)));
    }
  }
  return registry;
}

Result<void> save(const fs::path& path, Registry registry) {
  std::string bytes;
  try {
    ordered_json root = ordered_json::object();
    std::vector<std::string> names;
    // Other members are written sorted by name, byte by byte. A "projects" in `extra` is skipped
    // because the list below replaces it.
    if (registry.extra.is_object()) {
      for (const auto& [name, _] : registry.extra.items()) {
        if (name != "projects") names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());  // std::string compares unsigned bytes
    for (const auto& name : names) root[name] = registry.extra[name];
    ordered_json list = ordered_json::array();
    // Every project is finalized as it is written, so an entry read without an id or creation time
    // gets them in the file.
    for (Project& p : registry.projects) list.push_back(to_json(finalize_for_write(std::move(p))));
    root["projects"] = std::move(list);
    // Uses a two-space indent and a final newline. dump can throw on text that is not valid UTF-8,
    // which becomes an internal error.
    bytes = root.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ApiError::internal(describe(e)));
  }
  // atomic_write returns an error code that is set on failure.
  if (const auto ec = fsutil::atomic_write(path, bytes)) return std::unexpected(ApiError::io(ec));
  return {};
}

// Trims each entry, turns backslashes into slashes and strips leading and trailing slashes, so "
// \docs\old// " becomes "docs/old". An entry of only slashes or spaces is dropped, and the result
// is sorted with duplicates removed.
std::vector<std::string> normalize_excluded_folders(std::vector<std::string> folders) {
  std::vector<std::string> out;
  for (const std::string& entry : folders) {
    std::string s = trim(entry);
    std::replace(s.begin(), s.end(), '\\', '/');
    const auto first = s.find_first_not_of('/');
    if (first == std::string::npos) continue;
    const auto last = s.find_last_not_of('/');
    out.push_back(s.substr(first, last - first + 1));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Project normalize_project(Project p) {
  p.name = trim(p.name);
  p.folder_path = trim(p.folder_path);
  p.excluded_markdown_folders = normalize_excluded_folders(std::move(p.excluded_markdown_folders));
  // A missing update time falls back to the creation time; both may still be empty here.
  if (p.updated_at.empty()) p.updated_at = p.created_at;
  return p;
}

Project finalize_for_write(Project p) {
  // Fills what a file entry must have: an id, a creation time, an update time and a folder path in
  // fsutil's normal form. It then normalizes the entry like one that was read.
  if (p.id.empty()) p.id = new_uuid_v4();
  if (p.created_at.empty()) p.created_at = now_timestamp();
  if (p.updated_at.empty()) p.updated_at = p.created_at;
  if (!p.folder_path.empty()) p.folder_path = fsutil::normalize_path(trim(p.folder_path)).string();
  return normalize_project(std::move(p));
}

// Turns an input value into text. Null, false, 0, NaN and "" give "", and true gives "true".
// Numbers are laid out by number_text, and arrays and objects give their JSON dump.
std::string js_string(const json* value) {
  if (value == nullptr || value->is_null()) return "";
  switch (value->type()) {
    case json::value_t::string:
      return value->get<std::string>();
    case json::value_t::boolean:
      return value->get<bool>() ? "true" : "";
    case json::value_t::number_integer: {
      const auto v = value->get<std::int64_t>();
      return v == 0 ? "" : std::to_string(v);
    }
    case json::value_t::number_unsigned: {
      const auto v = value->get<std::uint64_t>();
      return v == 0 ? "" : std::to_string(v);
    }
    case json::value_t::number_float: {
      const double v = value->get<double>();
      // v != v is true only for NaN.
      return v == 0 || v != v ? "" : number_text(v);
    }
    default:
      return value->dump();
  }
}

// Checks one create request (no `current`) or update request and returns only the fields it sets.
// Creating needs a name and a folderPath, while updating checks only the members present. `all` is
// the registry as read under the lock and is used for the duplicate-folder check.
Result<ProjectChanges> validate_project_input(const json& input,
                                              const std::optional<CurrentProject>& current,
                                              const std::vector<Project>& all) {
  ProjectChanges changes;
  const bool creating = !current.has_value();
  // An update with an empty object, or with input that is not an object, changes nothing and is
  // not an error.
  if (!creating && (!input.is_object() || input.empty())) return changes;

  const json* name = member(input, "name");
  if (creating || name) {
    // A missing name, null, false, 0 or blank text all end up empty after js_string and trim, and
    // are refused.
    std::string value = trim(js_string(name));
    if (value.empty()) return std::unexpected(ApiError::bad_request("name is required"));
    changes.name = std::move(value);
  }

  const json* folder = member(input, "folderPath");
  if (creating || folder) {
    const std::string raw = trim(js_string(folder));
    if (raw.empty()) return std::unexpected(ApiError::bad_request("folderPath is required"));
    const fs::path given(raw);
    // The folder must be absolute, exist according to stat, and be a directory. These are checked
    // in that order, each with its own message.
    if (!given.is_absolute()) {
      return std::unexpected(ApiError::bad_request("folderPath must be an absolute path"));
    }
    const fs::path normalized = fsutil::normalize_path(given);
    bool examined = false;
    const bool dir = is_directory(normalized, examined);
    if (!examined) return std::unexpected(ApiError::bad_request("folderPath does not exist"));
    if (!dir) return std::unexpected(ApiError::bad_request("folderPath must be a directory"));
    // No other project may use the same normalized folder. The project being updated is skipped,
    // so it may keep its own folder.
    for (const Project& other : all) {
      if (current && other.id == current->id) continue;
      if (fsutil::normalize_path(trim(other.folder_path)) == normalized) {
        return std::unexpected(ApiError::bad_request("folderPath is already registered"));
      }
    }
    changes.folder_path = normalized.string();
  }

  // Only a real boolean is accepted; null, or "true" given as text, is refused.
  if (const json* enabled = member(input, "enabled")) {
    if (!enabled->is_boolean()) {
      return std::unexpected(ApiError::bad_request("enabled must be a boolean"));
    }
    changes.enabled = enabled->get<bool>();
  }

  const json* excluded = member(input, "excludedMarkdownFolders");
  if (creating || excluded) {
    std::vector<std::string> entries;
    // Array elements pass through js_string, so the number 5 becomes "5". A null member is taken
    // as an empty list.
    if (excluded && excluded->is_array()) {
      for (const json& e : *excluded) entries.push_back(js_string(&e));
    } else if (excluded && !excluded->is_null()) {
      return std::unexpected(ApiError::bad_request("excludedMarkdownFolders must be an array"));
    }
    // Entries are checked against the new folder when this request sets one, and otherwise against
    // the current project's folder.
    std::string base_text = changes.folder_path.value_or(current ? current->folder_path : "");
    if (base_text.empty()) {
      return std::unexpected(ApiError::bad_request(
          "folderPath is required before excludedMarkdownFolders can be validated"));
    }
    const fs::path base = fsutil::normalize_path(base_text);
    entries = normalize_excluded_folders(std::move(entries));
    for (const std::string& entry : entries) {
      // Each entry, joined to the base and normalized, must still lie within the base, compared
      // component by component. It must also exist and be a directory.
      const fs::path joined = fsutil::normalize_path(base / entry);
      if (!within(base, joined)) {
        return std::unexpected(
            ApiError::bad_request("excludedMarkdownFolders contains an invalid path: " + entry));
      }
      bool examined = false;
      const bool dir = is_directory(joined, examined);
      if (!examined) {
        return std::unexpected(
            ApiError::bad_request("excludedMarkdownFolders path does not exist: " + entry));
      }
      if (!dir) {
        return std::unexpected(
            ApiError::bad_request("excludedMarkdownFolders path is not a directory: " + entry));
      }
    }
    // Stored sorted and without duplicates, as normalize_excluded_folders leaves them.
    changes.excluded_markdown_folders = std::move(entries);
  }
  return changes;
}

namespace {

// The changes themselves; each runs under the registry's file lock.

Result<Project> create_locked(const fs::path& path, const json& input) {
  // The registry is read inside the lock, so validation sees every write finished by another
  // holder of the lock before it.
  auto registry = read_registry(path);
  if (!registry) return std::unexpected(registry.error());
  auto changes = validate_project_input(input, std::nullopt, registry->projects);
  if (!changes) return std::unexpected(changes.error());

  Project p;
  p.id = new_uuid_v4();
  p.name = *changes->name;
  p.folder_path = *changes->folder_path;
  // A new project always starts enabled; an `enabled` in the input is not used here.
  p.enabled = true;
  p.excluded_markdown_folders =
      changes->excluded_markdown_folders.value_or(std::vector<std::string>{});
  p.created_at = now_timestamp();
  p.updated_at = p.created_at;
  // Finalized before it joins the list, so the returned project is the one save writes.
  p = finalize_for_write(std::move(p));
  registry->projects.push_back(p);
  if (auto saved = save(path, std::move(*registry)); !saved) {
    return std::unexpected(saved.error());
  }
  return p;
}

Result<Project> update_locked(const fs::path& path, const std::string& id, const json& input) {
  auto registry = read_registry(path);
  if (!registry) return std::unexpected(registry.error());
  const auto at = find_by_id(registry->projects, id);
  if (!at) return std::unexpected(ApiError::not_found("Project not found: " + id));
  // A copy; the list entry is replaced only after validation has succeeded.
  Project p = registry->projects[*at];
  auto changes =
      validate_project_input(input, CurrentProject{p.id, p.folder_path}, registry->projects);
  if (!changes) return std::unexpected(changes.error());

  if (changes->name) p.name = *changes->name;
  if (changes->folder_path) p.folder_path = *changes->folder_path;
  if (changes->excluded_markdown_folders) {
    p.excluded_markdown_folders = *changes->excluded_markdown_folders;
  }
  if (changes->enabled) p.enabled = *changes->enabled;
  // The update time is renewed on every successful update, even when the input changed nothing.
  p.updated_at = now_timestamp();
  // What the reply shows must be what the file holds, so the write's own
  // completion (an id or creation time the stored entry lacked) happens here.
  p = finalize_for_write(std::move(p));
  registry->projects[*at] = p;
  if (auto saved = save(path, std::move(*registry)); !saved) {
    return std::unexpected(saved.error());
  }
  return p;
}

Result<Project> delete_locked(const fs::path& path, const std::string& id) {
  auto registry = read_registry(path);
  if (!registry) return std::unexpected(registry.error());
  const auto at = find_by_id(registry->projects, id);
  if (!at) return std::unexpected(ApiError::not_found("Project not found: " + id));
  // A copy of the entry as stored is kept before the erase, and returned.
  Project removed = registry->projects[*at];
  registry->projects.erase(registry->projects.begin() + static_cast<std::ptrdiff_t>(*at));
  if (auto saved = save(path, std::move(*registry)); !saved) {
    return std::unexpected(saved.error());
  }
  return removed;
}

}  // namespace

Result<Project> create_project(const fs::path& path, const json& input) {
  // Each public change takes the file lock and runs its *_locked step inside it.
  return with_file_lock(path, [&] { return create_locked(path, input); });
}

Result<Project> update_project(const fs::path& path, const std::string& id, const json& input) {
  return with_file_lock(path, [&] { return update_locked(path, id, input); });
}

Result<Project> delete_project(const fs::path& path, const std::string& id) {
  return with_file_lock(path, [&] { return delete_locked(path, id); });
}

Result<Project> resolve_project(const fs::path& path, const std::optional<std::string>& id) {
  // Reads without the file lock, since it changes nothing.
  auto registry = read_registry(path);
  if (!registry) return std::unexpected(registry.error());
  // A given, non-empty id must name an enabled project; an empty id is treated like no id.
  if (id && !id->empty()) {
    const auto at = find_by_id(registry->projects, *id);
    if (!at) return std::unexpected(ApiError::not_found("Project not found: " + *id));
    const Project& p = registry->projects[*at];
    if (!p.enabled) return std::unexpected(ApiError::bad_request("Project is disabled: " + *id));
    return p;
  }
  // Without an id, the first enabled project in file order is returned.
  for (const Project& p : registry->projects) {
    if (p.enabled) return p;
  }
  return std::unexpected(ApiError::bad_request("No enabled projects available"));
}

std::string now_timestamp() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  // Milliseconds within the current second; the result has the form YYYY-MM-DDTHH:MM:SS.mmmZ in
  // UTC.
  const auto ms = now.time_since_epoch().count() % 1000;
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[8];
  // ms is negative only for times before the epoch, where % keeps the sign, and adding 1000 brings
  // it into 0–999. The 8-byte buffer fits ".mmmZ" and its NUL.
  std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return std::string(buf, n) + frac;
}

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    // getrandom may return fewer bytes than asked, so the loop fills the rest; EINTR is retried.
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source of randomness: the library's device is the fallback.
      std::random_device device;
      // On any other error, all 16 bytes come from std::random_device, overwriting any already
      // read.
      for (auto& byte : b) byte = static_cast<unsigned char>(device());
      break;
    }
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, the RFC 4122 variant; the
  // other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t k = 0; k < b.size(); ++k) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex layout.
    if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
    out += kHex[b[k] >> 4];
    out += kHex[b[k] & 0x0F];
  }
  return out;
}

}  // namespace projects
}  // namespace scrivlet
