// The graph of links between the Markdown documents of a project, found in
// the documents' raw text without parsing Markdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace re2 {
class RE2;
}

namespace scrivlet {

struct Project;

/// One document: its project-relative path, file name and folder ("." at
/// the project root), and how many edges start or end at it.
struct DocNode {
  std::string id;
  std::string label;
  std::string dir;
  std::size_t link_count = 0;

  bool operator==(const DocNode&) const = default;
};

/// A link from one document to another, by the nodes' places in
/// `DocGraph::nodes`; on the wire, by their ids.
struct DocEdge {
  std::uint32_t source = 0;
  std::uint32_t target = 0;

  bool operator==(const DocEdge&) const = default;
};

/// Nodes in the order the scan found the documents; edges in the order
/// their links were met. No edge loops, no two edges share source and
/// target.
struct DocGraph {
  std::vector<DocNode> nodes;
  std::vector<DocEdge> edges;
};
/// `{"nodes": [{"id", "label", "dir", "linkCount"}, …], "edges": [{"source", "target"}, …]}`.
nlohmann::ordered_json to_json(const DocGraph& g);
/// The same JSON as `to_json(g).dump()`, written straight to text: a large
/// graph's tree of JSON values costs as much time as building the graph and
/// ten times its memory.
std::string to_json_text(const DocGraph& g);

namespace doc_graph {

/// Markdown links whose target mentions ".md"; capture 1 is the target. The
/// link text stays on one line. Compiled on first use, shared by all threads.
/// `link_targets` matches both patterns by hand, much faster than asking the
/// engine at every bracket; these are what it must agree with.
const re2::RE2& md_link_re();
/// Wiki links `[[page]]` and `[[page|label]]`; capture 1 is the page.
const re2::RE2& wiki_link_re();

/// The raw link targets of one document, in the order they count: every
/// Markdown link first, then every wiki link (trimmed, ".md" added when
/// missing).
std::vector<std::string> link_targets(std::string_view text);

/// A raw target seen from the document `source`, as a normalised project
/// path: fragment and query cut off, joined to the source's folder, "." and
/// ".." applied (leading ".." kept). Nothing when no target is left.
std::optional<std::string> link_path(std::string_view source, std::string_view raw);

/// The graph of the documents the Markdown scan finds under `root`. Never
/// fails: a document that cannot be read is a node without outgoing edges.
/// Documents are read by `threads` threads (0: one per core, at most four);
/// the graph does not depend on their number.
DocGraph build_doc_graph(const std::filesystem::path& root,
                         const std::vector<std::string>& excluded, unsigned threads = 0);

/// `get_doc_graph` on an already resolved project: a `DocGraph` as JSON text.
Result<std::string> get_doc_graph(const Project& project);

}  // namespace doc_graph
}  // namespace scrivlet
