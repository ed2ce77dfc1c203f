#include "doc_graph.h"

#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#include "markdown.h"
#include "projects.h"
#include "safe_open.h"
#include "utf8.h"

namespace scrivlet {

nlohmann::ordered_json to_json(const DocGraph& g) {
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
  for (const auto& n : g.nodes) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = n.id;
    j["label"] = n.label;
    j["dir"] = n.dir;
    j["linkCount"] = n.link_count;
    nodes.push_back(std::move(j));
  }
  nlohmann::ordered_json edges = nlohmann::ordered_json::array();
  for (const auto& e : g.edges) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["source"] = g.nodes[e.source].id;
    j["target"] = g.nodes[e.target].id;
    edges.push_back(std::move(j));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["nodes"] = std::move(nodes);
  out["edges"] = std::move(edges);
  return out;
}

namespace {

// Escapes as nlohmann::json's dump() does (two-character escapes where JSON
// has them, other control characters as lower-case \u00xx, everything else
// as is), so both writers give the same text.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s, plain);
  out.push_back('"');
}

}  // namespace

std::string to_json_text(const DocGraph& g) {
  // Each id is escaped once; edges copy its finished text.
  std::string ids;
  std::vector<std::pair<std::size_t, std::size_t>> id_at(g.nodes.size());
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const std::size_t at = ids.size();
    append_json_string(ids, g.nodes[i].id);
    id_at[i] = {at, ids.size() - at};
  }
  // The whole text's size, but for escapes in labels and folders: a reply
  // of tens of megabytes is then written without being copied as it grows.
  std::size_t size = 32 + ids.size();
  for (const auto& n : g.nodes) size += 64 + n.label.size() + n.dir.size();
  for (const auto& e : g.edges) size += 24 + id_at[e.source].second + id_at[e.target].second;
  std::string out;
  out.reserve(size);
  const auto id_text = [&](std::uint32_t node) {
    return std::string_view(ids).substr(id_at[node].first, id_at[node].second);
  };
  out.append(R"({"nodes":[)");
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const auto& n = g.nodes[i];
    if (i) out.push_back(',');
    out.append(R"({"id":)");
    out.append(id_text(static_cast<std::uint32_t>(i)));
    out.append(R"(,"label":)");
    append_json_string(out, n.label);
    out.append(R"(,"dir":)");
    append_json_string(out, n.dir);
    out.append(R"(,"linkCount":)");
    out.append(std::to_string(n.link_count));
    out.push_back('}');
  }
  out.append(R"(],"edges":[)");
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    if (i) out.push_back(',');
    out.append(R"({"source":)");
    out.append(id_text(g.edges[i].source));
    out.append(R"(,"target":)");
    out.append(id_text(g.edges[i].target));
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

namespace doc_graph {
namespace {

// Every delimiter in both patterns is ASCII, and in UTF-8 an ASCII byte is
// always a character of its own, so matching bytes finds exactly the matches
// and captures that matching characters would, with a much smaller automaton.
// `[^\r\n]` is the "any character but a line break" of the link text.
RE2::Options byte_options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

constexpr std::size_t npos = std::string_view::npos;

/// The first place at or after `from` where `first` is followed by `second`.
/// The library's search for a two-character text calls a comparison for every
/// `first` it meets, and brackets are everywhere in documents full of links.
std::size_t find_pair(std::string_view text, std::size_t from, char first, char second) {
  while (from < text.size()) {
    const void* p = std::memchr(text.data() + from, first, text.size() - from);
    if (!p) return npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
    if (at + 1 < text.size() && text[at + 1] == second) return at;
    from = at + 1;
  }
  return npos;
}

/// Where the line holding `at` ends: its CR or LF, or the end of the text.
std::size_t end_of_line(std::string_view text, std::size_t at) {
  const std::size_t lf = std::min(text.find('\n', at), text.size());
  const void* cr = std::memchr(text.data() + at, '\r', lf - at);
  return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : lf;
}

/// Where the line holding `at` starts, looking back no further than `from`.
std::size_t start_of_line(std::string_view text, std::size_t from, std::size_t at) {
  if (at <= from) return from;
  for (const char brk : {'\n', '\r'}) {
    if (const void* p = ::memrchr(text.data() + from, brk, at - from))
      from = static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) + 1;
  }
  return from;
}

/// A match of one of the patterns: where it ends, and its capture 1.
struct Match {
  std::size_t end;
  std::string_view capture;
};

/// The match of `md_link_re` that starts at the "[" at `start`, if any;
/// `line_end` is where the bracket's line ends.
///
/// The pattern is matched by hand, because asking the engine at every
/// bracket costs several times the scan itself in documents dense with
/// links. Its shape makes that simple: after the link text, "](" opens a
/// target that runs to the first ")" (it holds none), and the target must
/// have ".md" after its first character. The link text is the shortest
/// that works, so the match takes the first "](" on the bracket's line
/// whose target qualifies. A "](" inside a target that failed ends at the
/// same ")" with less in front of it, so it fails too and is passed over.
std::optional<Match> md_match_at(std::string_view text, std::size_t start, std::size_t line_end) {
  const std::string_view line = text.substr(0, line_end);
  for (std::size_t open = find_pair(line, start + 1, ']', '('); open != npos;) {
    const std::size_t first = open + 2;
    const std::size_t close = text.find(')', first);
    if (close == npos) return std::nullopt;
    if (close > first + 1 && text.substr(first + 1, close - first - 1).find(".md") != npos)
      return Match{close + 1, text.substr(first, close - first)};
    open = find_pair(line, close + 1, ']', '(');
  }
  return std::nullopt;
}

/// Calls `f(target)` for every match of `md_link_re` in `text`, the matches
/// an unanchored search from the start finds one after the other: a match
/// starts at the first bracket that starts one; when a bracket starts none,
/// no later bracket on its line does either (any link it could close, the
/// first could close too).
template <class F>
void for_each_md_link(std::string_view text, F&& f) {
  // The end of the line of the last bracket: brackets on the same line
  // share it, so a long line is looked through once.
  std::size_t line_end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = text.find('[', pos);
    if (start == npos) return;
    if (start >= line_end) line_end = end_of_line(text, start);
    if (const auto m = md_match_at(text, start, line_end)) {
      f(m->capture);
      pos = m->end;
      continue;
    }
    const std::size_t link = find_pair(text.substr(0, line_end), start + 1, ']', '(');
    if (link == npos) {
      pos = line_end;
      continue;
    }
    // The line's first "](" after the bracket leads nowhere: its target up
    // to the next ")" holds no ".md". Every "](" before that ")" has a part
    // of that same target, so it leads nowhere either, and a match can only
    // start on the line where that ")" is, or after it. Skipping there keeps
    // the work linear when targets run over many lines.
    const std::size_t close = text.find(')', link + 2);
    if (close == npos) return;  // no target is ever closed
    pos = std::max(line_end, start_of_line(text, line_end, close));
  }
}

/// The match of `wiki_link_re` that starts at the "[[" at `start`: where it
/// ends, and its capture 1 untrimmed. By hand, as the Markdown links: the
/// page runs to the first "]" or "|" and is not empty; then either "]]"
/// follows, or "|", a label without "]" that is not empty, and "]]".
std::optional<Match> wiki_match_at(std::string_view text, std::size_t start) {
  const std::size_t end = text.find_first_of("]|", start + 2);
  if (end == npos || end == start + 2) return std::nullopt;
  const std::string_view page = text.substr(start + 2, end - start - 2);
  std::size_t close = end;
  if (text[end] == '|') {
    close = text.find(']', end + 1);
    if (close == npos || close == end + 1) return std::nullopt;
  }
  if (close + 1 >= text.size() || text[close + 1] != ']') return std::nullopt;
  return Match{close + 2, page};
}

/// Calls `f(page)` for every match of `wiki_link_re` in `text`, capture 1
/// untrimmed, the same way.
template <class F>
void for_each_wiki_link(std::string_view text, F&& f) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = find_pair(text, pos, '[', '[');
    if (start == npos) return;
    if (const auto m = wiki_match_at(text, start)) {
      f(m->capture);
      pos = m->end;
      continue;
    }
    // The page ends at the first "|" or "]", and so would the page of every
    // "[[" before it: what follows fails them all alike. When it failed
    // this one after a page, past a "|" and its label up to the next "]",
    // every "[[" inside that label fails at that same "]" too.
    const std::size_t end = text.find_first_of("]|", start + 2);
    if (end == npos) return;
    if (text[end] == ']' || end == start + 2) {
      pos = end;
      continue;
    }
    pos = text.find(']', end + 1);
    if (pos == npos) return;
  }
}

/// Calls `f` with every raw target of `text`, in the order they count. The
/// view passed is valid only during the call.
template <class F>
void for_each_target(std::string_view text, F&& f) {
  for_each_md_link(text, f);
  std::string page;
  for_each_wiki_link(text, [&](std::string_view name) {
    name = utf8::trim_space(name);
    page.assign(name);
    if (!name.ends_with(".md")) page += ".md";
    f(std::string_view(page));
  });
}

/// Link targets of one document as normalised project paths: fragment and
/// query cut off, joined to the document's folder, "." and ".." applied.
/// The folder is taken apart once for all the links of the document.
class TargetPath {
 public:
  /// `folder` is the document's folder, "" or "." at the project root.
  explicit TargetPath(std::string_view folder) {
    if (!folder.empty() && folder != ".") add(folder, base_, base_starts_);
  }

  /// Joins `raw`; false when no target is left of it.
  bool join(std::string_view raw) {
    raw = raw.substr(0, raw.find('#'));
    raw = raw.substr(0, raw.find('?'));
    raw = utf8::trim_space(raw);
    if (raw.empty()) return false;
    // A target that starts with "/" is read from the project folder, as the
    // document view reads it, in documents at any depth.
    if (raw.starts_with('/')) {
      out_.clear();
      starts_.clear();
    } else {
      out_.assign(base_);
      starts_.assign(base_starts_.begin(), base_starts_.end());
    }
    add(raw, out_, starts_);
    return true;
  }

  /// The joined path; "." when no segment is left.
  std::string_view path() const {
    return out_.empty() ? std::string_view(".") : std::string_view(out_).substr(1);
  }
  /// Adds ".md" to the joined path.
  void add_md() { out_ += ".md"; }

 private:
  // Each kept segment is appended with a "/" in front; `starts` remembers
  // where, so ".." can cut the last one off again. A ".." with nothing to
  // cut off stays.
  static void add(std::string_view path, std::string& out, std::vector<std::size_t>& starts) {
    for (std::size_t pos = 0; pos <= path.size();) {
      const std::size_t end = std::min(path.find('/', pos), path.size());
      const std::string_view seg = path.substr(pos, end - pos);
      pos = end + 1;
      if (seg.empty() || seg == ".") continue;
      if (seg == ".." && !starts.empty() && std::string_view(out).substr(starts.back()) != "/..") {
        out.resize(starts.back());
        starts.pop_back();
        continue;
      }
      starts.push_back(out.size());
      out += '/';
      out += seg;
    }
  }

  std::string base_, out_;
  std::vector<std::size_t> base_starts_, starts_;
};

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

/// The whole content of `fd` into `buf`, whose capacity is kept from one
/// document to the next.
bool read_into(int fd, std::string& buf) {
  buf.clear();
  for (;;) {
    if (buf.capacity() - buf.size() < 4096)
      buf.reserve(std::max<std::size_t>(2 * buf.capacity(), 65536));
    const std::size_t used = buf.size();
    ssize_t n = 0;
    buf.resize_and_overwrite(buf.capacity(), [&](char* p, std::size_t size) {
      n = ::read(fd, p + used, size - used);
      return used + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

/// The documents' paths, for the lookup of every link target. Open
/// addressing over one array, with the paths end to end in one buffer: a
/// node-based map spreads the same data over the heap, and with the text of
/// the documents streaming through the caches each lookup then waits on
/// memory several times.
class Known {
 public:
  explicit Known(const std::vector<MarkdownEntry>& entries) {
    for (const auto& e : entries) {
      bytes_ += e.path;
      ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }
    slots_.assign(std::bit_ceil(std::max<std::size_t>(2 * entries.size(), 16)), Slot{});
    for (std::uint32_t i = 0; i < ends_.size(); ++i) {
      const std::size_t h = hash(path(i));
      std::size_t at = h & (slots_.size() - 1);
      while (slots_[at].index != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = {h, i};
    }
  }

  /// The place of the document whose path is `key`, or nothing.
  std::optional<std::uint32_t> find(std::string_view key) const {
    const std::size_t h = hash(key);
    for (std::size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.index == kEmpty) return std::nullopt;
      if (slot.hash == h && path(slot.index) == key) return slot.index;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t index = kEmpty;
  };
  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  std::string_view path(std::uint32_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

  std::string bytes_;
  std::vector<std::uint32_t> ends_;
  std::vector<Slot> slots_;  // at least half of them empty
};

/// The documents one document links to, as node indices, in link order,
/// each once, never itself.
class Linker {
 public:
  Linker(const Known& known, std::size_t documents) : known_(known), seen_(documents, 0) {}

  void links_of(std::uint32_t source, std::string_view source_path, std::string_view text,
                std::vector<std::uint32_t>& out) {
    const std::uint32_t stamp = source + 1;
    TargetPath joined(folder_of(source_path));
    for_each_target(text, [&](std::string_view raw) {
      if (!joined.join(raw)) return;
      auto found = known_.find(joined.path());
      if (!found && !joined.path().ends_with(".md")) {
        joined.add_md();
        found = known_.find(joined.path());
      }
      if (!found) return;
      const std::uint32_t target = *found;
      if (target == source || seen_[target] == stamp) return;
      seen_[target] = stamp;
      out.push_back(target);
    });
  }

 private:
  const Known& known_;
  std::vector<std::uint32_t> seen_;  // per target: 1 + the last source that linked to it
};

}  // namespace

const RE2& md_link_re() {
  static const RE2 re(R"(\[[^\r\n]*?\]\(([^)]+\.md[^)]*)\))", byte_options());
  return re;
}

const RE2& wiki_link_re() {
  static const RE2 re(R"(\[\[([^\]|]+?)(?:\|[^\]]+)?\]\])", byte_options());
  return re;
}

std::vector<std::string> link_targets(std::string_view text) {
  std::vector<std::string> out;
  for_each_target(text, [&](std::string_view raw) { out.emplace_back(raw); });
  return out;
}

std::optional<std::string> link_path(std::string_view source, std::string_view raw) {
  TargetPath joined(folder_of(source));
  if (!joined.join(raw)) return std::nullopt;
  return std::string(joined.path());
}

DocGraph build_doc_graph(const std::filesystem::path& root,
                         const std::vector<std::string>& excluded, unsigned threads) {
  auto entries = markdown::scan_markdown_files(root, false, excluded);
  const Known known(entries);

  // Each document's links depend on nothing but its own text, so documents
  // are read and searched in parallel and put together in scan order.
  std::vector<std::vector<std::uint32_t>> links(entries.size());
  auto root_fd = safe_open::open_root(root);
  if (root_fd) {
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    threads = std::min<unsigned>(threads, std::max<std::size_t>(entries.size(), 1));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      Linker linker(known, entries.size());
      std::string text;
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < entries.size();) {
        const auto file = safe_open::open_for_reading(root_fd->get(), entries[i].path);
        if (!file.fd || !read_into(file.fd.get(), text) || !utf8::is_valid(text)) continue;
        linker.links_of(static_cast<std::uint32_t>(i), entries[i].path, text, links[i]);
      }
    };
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }

  DocGraph graph;
  std::vector<std::size_t> counts(entries.size(), 0);
  for (std::size_t source = 0; source < entries.size(); ++source) {
    for (const std::uint32_t target : links[source]) {
      graph.edges.push_back({static_cast<std::uint32_t>(source), target});
      ++counts[source];
      ++counts[target];
    }
  }
  graph.nodes.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    graph.nodes.push_back({std::move(e.path), std::move(e.name), std::move(e.dir), counts[i]});
  }
  return graph;
}

Result<std::string> get_doc_graph(const Project& project) {
  return to_json_text(build_doc_graph(project.folder_path, project.excluded_markdown_folders));
}

}  // namespace doc_graph
}  // namespace scrivlet
