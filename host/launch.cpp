/*
 * Turns command-line paths into checked targets, registers the folders they name as projects, and
 * derives the page route and window name for a start. classify makes each argument absolute from
 * cwd, resolves links, and splits it into a folder and an optional Markdown document; classify_all
 * stops at the first bad path. open_targets rereads the registry for each target, picks the
 * registered folder equal to it or the deepest one holding its document, and otherwise creates a
 * project. Only the last target's project and relative document are kept. page_route
 * percent-encodes that result, and instance_id hashes any registry other than the default into a
 * name of its own.
 */
#include "launch.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "fsutil.h"
#include "projects.h"

namespace scrivlet::launch {

namespace fs = std::filesystem;

namespace {

// As the page's encodeURIComponent, so the route matches the one the page
// builds for the same document.
std::string encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    // Only letters, digits and -_.!~*'() survive; '/' is encoded as well, so page_route has to
    // split segments itself.
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each byte becomes two upper-case hex digits: 0xC3, the first byte of UTF-8 "ü", gives 12 →
      // 'C' and 3 → '3', so "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Symbolic links resolved where they exist, so one folder reached by two
// spellings is one project.
fs::path real(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::weakly_canonical(path, ec);
  // When weakly_canonical fails, the path is still made comparable through fsutil::normalize_path
  // instead of failing the caller.
  return ec ? fsutil::normalize_path(path) : resolved;
}

bool contains(const fs::path& folder, const fs::path& file) {
  // Compares whole elements, so /a/b holds /a/b/c.md, but not /a/bc/x.md, whose "bc" differs from
  // "b". A folder also counts as holding itself.
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end();
}

}  // namespace

std::expected<Target, std::string> classify(const std::string& arg, const fs::path& cwd) {
  if (arg.empty()) return std::unexpected("an empty path is neither a folder nor a Markdown file");
  const fs::path given(arg);
  // Relative arguments are joined to cwd before resolving, so "./other/../repo" and a link to repo
  // reach the same folder.
  const fs::path absolute = real(given.is_absolute() ? given : cwd / given);
  std::error_code ec;
  const auto status = fs::status(absolute, ec);
  if (ec || !fs::exists(status)) return std::unexpected(arg + ": no such file or folder");
  if (fs::is_directory(status)) return Target{absolute, {}};
  // The suffix test is case-sensitive, so "UPPER.MD" is refused. A document's project folder is
  // its parent.
  if (fs::is_regular_file(status) && absolute.filename().string().ends_with(".md"))
    return Target{absolute.parent_path(), absolute};
  return std::unexpected(arg + ": not a folder or a Markdown (.md) file");
}

std::expected<std::vector<Target>, std::string> classify_all(const std::vector<std::string>& args,
                                                             const fs::path& cwd) {
  std::vector<Target> targets;
  for (const auto& arg : args) {
    auto target = classify(arg, cwd);
    if (!target) return std::unexpected(target.error());
    targets.push_back(std::move(*target));
  }
  return targets;
}

Result<Opened> open_targets(const fs::path& registry, const std::vector<Target>& targets) {
  Opened opened;
  for (const auto& target : targets) {
    // Read on each pass so that a project created for an earlier target is found by later ones,
    // e.g. "repo" and then "repo/README.md" in one call.
    auto current = projects::read_registry(registry);
    if (!current) return std::unexpected(current.error());
    // The registered folder that holds what is to be opened: the target's
    // own, or for a document the deepest one around it.
    const Project* found = nullptr;
    std::size_t depth = 0;
    for (const auto& project : current->projects) {
      // Registered folders are resolved the same way as targets, so both sides compare as real
      // paths.
      const fs::path folder = real(project.folder_path);
      const bool same = folder == target.folder;
      const bool around = !target.document.empty() && contains(folder, target.document);
      const auto parts = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
      // More path elements means deeper: with /r and /r/docs both registered, /r/docs/a.md opens
      // in /r/docs. The strict > keeps the first of equally deep matches.
      if ((same || around) && (!found || parts > depth)) {
        found = &project;
        depth = parts;
      }
    }
    fs::path root;
    if (found) {
      opened.project_id = found->id;
      root = real(found->folder_path);
    } else {
      std::string name = target.folder.filename().string();
      // The filename is empty for a root such as "/", so the whole path becomes the name.
      if (name.empty()) name = target.folder.string();
      auto created = projects::create_project(
          registry, {{"name", name}, {"folderPath", target.folder.string()}});
      if (!created) return std::unexpected(created.error());
      opened.project_id = created->id;
      root = target.folder;
    }
    // Overwritten on every pass, so the last target wins. The path is made relative to the project
    // root with '/' separators, e.g. root /t/repo and /t/repo/docs/x.md give "docs/x.md".
    opened.document =
        target.document.empty() ? "" : target.document.lexically_relative(root).generic_string();
  }
  // With no targets, this is a default Opened with an empty project id.
  return opened;
}

std::string page_route(const Opened& opened) {
  std::string route = "/docs";
  if (!opened.document.empty()) {
    route += '/';
    std::string_view rest = opened.document;
    // Only the text between slashes is encoded, so "docs/a b/#1?.md" becomes
    // "docs/a%20b/%231%3F.md" with its slashes kept.
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
      route += encode_component(rest.substr(0, slash)) + '/';
      rest.remove_prefix(slash + 1);
    }
    route += encode_component(rest);
  }
  // The id is encoded as well: "a&b" becomes "a%26b" and cannot split the query.
  return route + "?project=" + encode_component(opened.project_id);
}

std::string instance_id(const std::string& app_id, const fs::path& registry,
                        const fs::path& default_registry) {
  const std::string path = real(registry).string();
  // Both sides are resolved, so a "./" spelling of the default registry still answers on app_id.
  if (path == real(default_registry).string()) return app_id;
  // FNV-1a: the same name from every process that starts on this registry.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // %016llx zero-pads to 16 hex digits (plus the terminator), so every derived name is app_id +
  // ".R" + exactly 16 characters.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return app_id + ".R" + digits;
}

}  // namespace scrivlet::launch
