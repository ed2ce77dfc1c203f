#include "doc_graph.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <unordered_map>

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
    j["source"] = e.source;
    j["target"] = e.target;
    edges.push_back(std::move(j));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["nodes"] = std::move(nodes);
  out["edges"] = std::move(edges);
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

/// Calls `f(capture 1)` for every non-overlapping match of `re` in `text`.
template <class F>
void for_each_capture(const RE2& re, std::string_view text, F&& f) {
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  for (std::size_t pos = 0; pos < text.size();) {
    if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) return;
    f(std::string_view(groups[1].data(), groups[1].size()));
    // Neither pattern matches the empty text, so this always moves on.
    pos = static_cast<std::size_t>(groups[0].data() + groups[0].size() - text.data());
  }
}

/// Calls `f` with every raw target of `text`, in the order they count. The
/// view passed is valid only during the call.
template <class F>
void for_each_target(std::string_view text, F&& f) {
  // Both patterns need a bracket; most text without one is skipped by
  // the engines' own first-byte search, but a document with none at all
  // need not be searched twice.
  if (text.find('[') == std::string_view::npos) return;
  for_each_capture(md_link_re(), text, f);
  std::string page;
  for_each_capture(wiki_link_re(), text, [&](std::string_view name) {
    name = utf8::trim_space(name);
    page.assign(name);
    if (!name.ends_with(".md")) page += ".md";
    f(std::string_view(page));
  });
}

/// Steps shared by `link_path` and the graph build: the normalised path of
/// `raw` from a document in `folder` ("" at the project root), written into
/// `out`, whose capacity is reused. False when no target is left.
bool normalise_into(std::string_view folder, std::string_view raw, std::string& out,
                    std::vector<std::size_t>& starts) {
  raw = raw.substr(0, raw.find('#'));
  raw = raw.substr(0, raw.find('?'));
  raw = utf8::trim_space(raw);
  if (raw.empty()) return false;
  out.clear();
  starts.clear();
  // Each kept segment is appended with a "/" in front; `starts` remembers
  // where, so ".." can cut the last one off again.
  const auto add = [&](std::string_view path) {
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
  };
  // A target that starts with "/" is read from the project folder, as the
  // document view reads it, in documents at any depth.
  if (!raw.starts_with('/') && !folder.empty() && folder != ".") add(folder);
  add(raw);
  if (out.empty()) {
    out = ".";
  } else {
    out.erase(0, 1);
  }
  return true;
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

using Known = std::unordered_map<std::string_view, std::uint32_t>;

/// The documents one document links to, as node indices, in link order,
/// each once, never itself.
class Linker {
 public:
  Linker(const Known& known, std::size_t documents) : known_(known), seen_(documents, 0) {}

  void links_of(std::uint32_t source, std::string_view source_path, std::string_view text,
                std::vector<std::uint32_t>& out) {
    const std::uint32_t stamp = source + 1;
    const std::string_view folder = folder_of(source_path);
    for_each_target(text, [&](std::string_view raw) {
      if (!normalise_into(folder, raw, path_, starts_)) return;
      auto found = known_.find(path_);
      if (found == known_.end() && !path_.ends_with(".md")) {
        path_ += ".md";
        found = known_.find(path_);
      }
      if (found == known_.end()) return;
      const std::uint32_t target = found->second;
      if (target == source || seen_[target] == stamp) return;
      seen_[target] = stamp;
      out.push_back(target);
    });
  }

 private:
  const Known& known_;
  std::vector<std::uint32_t> seen_;  // per target: 1 + the last source that linked to it
  std::string path_;
  std::vector<std::size_t> starts_;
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
  std::string out;
  std::vector<std::size_t> starts;
  if (!normalise_into(folder_of(source), raw, out, starts)) return std::nullopt;
  return out;
}

DocGraph build_doc_graph(const std::filesystem::path& root,
                         const std::vector<std::string>& excluded, unsigned threads) {
  auto entries = markdown::scan_markdown_files(root, false, excluded);
  Known known;
  known.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    known.emplace(entries[i].path, static_cast<std::uint32_t>(i));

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
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < entries.size();) {
        const auto file = safe_open::open_for_reading(root_fd->get(), entries[i].path);
        if (!file.fd) continue;
        const auto text = safe_open::read_all(file.fd.get());
        if (!text || !utf8::is_valid(*text)) continue;
        linker.links_of(static_cast<std::uint32_t>(i), entries[i].path, *text, links[i]);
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
      graph.edges.push_back({entries[source].path, entries[target].path});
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

Result<nlohmann::ordered_json> get_doc_graph(const Project& project) {
  return to_json(build_doc_graph(project.folder_path, project.excluded_markdown_folders));
}

}  // namespace doc_graph
}  // namespace scrivlet
