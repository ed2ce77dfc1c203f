/*
 * Tests for the document-link graph: pulling link targets out of text, resolving a link against
 * the folder of the file that holds it, building nodes and edges from a project tree, and writing
 * the graph as JSON. Each test feeds literal text or a temporary tree through `link_targets`,
 * `link_path`, `build_doc_graph`, `to_json`/`to_json_text` or `get_doc_graph` and compares the
 * result with tables written out by hand. Two checks go beyond tables: a seeded random comparison
 * against the regex engine's own captures, and a check that one, two or four threads build the
 * same graph. `BuildTest` gives each test its own fresh `TempTree`.
 */
#include "doc_graph.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <random>

#include "markdown.h"
#include "projects.h"
#include "test_tree.h"
#include "utf8.h"

namespace scrivlet {

// gtest finds this through argument lookup, so a failed comparison of nodes prints their id,
// label, dir and link count instead of raw bytes.
void PrintTo(const DocNode& n, std::ostream* os) {
  *os << "{" << n.id << ", " << n.label << ", " << n.dir << ", " << n.link_count << "}";
}
void PrintTo(const DocEdge& e, std::ostream* os) { *os << e.source << " -> " << e.target; }

namespace doc_graph {
namespace {

using Strings = std::vector<std::string>;

/// The edges of `graph` by node id, in their order.
std::vector<std::pair<std::string, std::string>> edge_ids(const DocGraph& graph) {
  // `at` throws when an edge holds an index past the end of `nodes`, so a broken edge fails the
  // test instead of reading out of bounds.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : graph.edges)
    out.emplace_back(graph.nodes.at(e.source).id, graph.nodes.at(e.target).id);
  return out;
}

}  // namespace
}  // namespace doc_graph

namespace doc_graph {
namespace {

using test_support::TempTree;

// The table pins down the rules: Markdown links are listed before wiki links wherever they stand,
// so "[[w]] then [m](m.md)" gives "m.md" then "w.md"; wiki pages gain ".md"; and the link text
// must stay on one line, with CR, LF or CRLF each ending it.
TEST(DocGraph, LinkTargetsOfText) {
  struct Case {
    std::string_view text;
    Strings want;
  } cases[] = {
      {"[B](b.md), [B again](./b.md#intro) and [[b]]", {"b.md", "./b.md#intro", "b.md"}},
      {"[[w]] then [m](m.md)", {"m.md", "w.md"}},  // Markdown links count first
      {"[a](1.md)[b](2.md)", {"1.md", "2.md"}},
      {"[x](b)", {}},                               // no ".md": no link
      {"[t](b.md \"Title\")", {"b.md \"Title\""}},  // the title stays in the target
      {"[q](b.md?raw=1)", {"b.md?raw=1"}},
      {"[a](x) [b](c.md)", {"c.md"}},  // the shortest text that makes a link
      {"[a](b](c.md)", {"b](c.md"}},
      {"[a\nb](c.md)", {}},  // link text on one line only
      {"[a\r\nb](c.md) [d](e.md)", {"e.md"}},
      {"[a\rb](c.md)", {}},  // a lone CR ends the line too
      {"[a]\n(c.md)", {}},
      {"[a](c\n.md)", {"c\n.md"}},  // the target may break lines
      {"[a](x\n[b](c.md)", {"x\n[b](c.md"}},  // … and run into the next link
      {"[a\n[b](c.md)", {"c.md"}},             // a later bracket on the next line
      {"[a](x) [b](y) [c](z.md)", {"z.md"}},  // the third "](" of the line
      {"[](x.md)", {"x.md"}},
      {"[a](.md)", {}},
      {"[a]()", {}},
      {"[\xC3\xA9](\xC3\xBC.md)", {"\xC3\xBC.md"}},
      {"[[notes/tasks|My list]]", {"notes/tasks.md"}},
      {"[[ Page#Section ]]", {"Page#Section.md"}},
      {"[[\xC2\xA0spaced.md\xE3\x80\x80]]", {"spaced.md"}},  // Unicode white space trimmed
      {"[[a|]] [[|b]] [[]]", {}},
      {"[[a|b|c]]", {"a.md"}},  // the label may hold "|"
      {"[[x]y]]", {}},
      {"[[a|b]c]]", {}},  // the label ends at the first "]"
      {"[[a|b]] [[c]]", {"a.md", "c.md"}},
      {"no links at all", {}},
      {"", {}},
  };
  // `PrintToString` escapes the control characters and non-ASCII bytes, so the failing case can be
  // read in the log.
  for (const auto& c : cases)
    EXPECT_EQ(link_targets(c.text), c.want) << testing::PrintToString(std::string(c.text));
}

/// Every capture 1 of `re` in `text`, straight from the engine.
Strings engine_captures(const re2::RE2& re, std::string_view text) {
  // Each match resumes at the end of the whole previous match (`groups[0]`), so matches never
  // overlap, as in a global scan; the loop stops at the end of the text or at the first place with
  // no match, and an empty text yields nothing.
  Strings out;
  re2::StringPiece input(text.data(), text.size()), groups[2];
  for (std::size_t pos = 0;
       pos < text.size() && re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 2);
       pos = static_cast<std::size_t>(groups[0].data() + groups[0].size() - text.data()))
    out.emplace_back(groups[1].data(), groups[1].size());
  return out;
}

// The seed is fixed at 11, so a failing text comes back on every run. The expected list is built
// the way `link_targets` must build it: every Markdown capture first, then every wiki capture,
// trimmed, with ".md" added unless already there ("[[ a.md ]]" gives "a.md", "[[a]]" gives
// "a.md").
TEST(DocGraph, LinkTargetsAreThePatternsOwnMatches) {
  // Random text made of the characters the patterns care about: the
  // shortcuts taken around the engine must find what the engine finds.
  const std::string_view alphabet[] = {"[",   "]",  "(", ")", "](", "[[", "]]", "|",
                                       ".md", ".m", "d", "a", "\n", "\r", " ",  "\xC3\xA9"};
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Between 0 and 39 pieces, so the empty text is among the cases.
    const int pieces = static_cast<int>(rng() % 40);
    for (int i = 0; i < pieces; ++i) text += alphabet[rng() % std::size(alphabet)];
    Strings want = engine_captures(md_link_re(), text);
    for (auto page : engine_captures(wiki_link_re(), text)) {
      page = std::string(utf8::trim_space(page));
      if (!page.ends_with(".md")) page += ".md";
      want.push_back(page);
    }
    // `ASSERT` stops at the first differing text instead of reporting up to 20000 failures.
    ASSERT_EQ(link_targets(text), want) << testing::PrintToString(text);
  }
}

// A leading "/" is resolved from the project folder; query and fragment are cut and the rest
// trimmed; "." and empty segments drop out. Each ".." removes a folder, and once none is left it
// stays: "docs/a.md" with "../../x.md" goes docs, then empty, then "..", giving "../x.md". A
// target that is only a fragment, a query or white space gives nothing.
TEST(DocGraph, LinkPath) {
  struct Case {
    std::string_view source, raw;
    std::optional<std::string> want;
  } cases[] = {
      {"docs/a.md", "b.md", "docs/b.md"},
      {"docs/a.md", "./b.md#intro", "docs/b.md"},
      {"docs/a.md", "b.md?raw=1", "docs/b.md"},
      {"docs/a.md", "b.md?x#y", "docs/b.md"},
      {"docs/a.md", " b.md\t", "docs/b.md"},
      {"docs/a.md", "sub//./c.md", "docs/sub/c.md"},
      {"docs/a.md", "b.md \"Title\"", "docs/b.md \"Title\""},
      {"docs/guide/x.md", "../intro.md", "docs/intro.md"},
      {"README.md", "../intro.md", "../intro.md"},  // leading ".." stays
      {"README.md", "../../a/../b.md", "../../b.md"},
      {"docs/a.md", "../../x.md", "../x.md"},
      {"docs/a.md", "./", "docs"},
      {"docs/a.md", "..", "."},
      {"a.md", ".", "."},
      {"docs/a.md", "/top.md", "top.md"},  // from the project folder
      {"README.md", "/docs/b.md", "docs/b.md"},
      {"docs/a.md", "#top", std::nullopt},
      {"docs/a.md", "?q=1", std::nullopt},
      {"docs/a.md", " \n", std::nullopt},
      {"docs/a.md", "%20b.md", "docs/%20b.md"},  // not decoded
  };
  for (const auto& c : cases)
    EXPECT_EQ(link_path(c.source, c.raw), c.want) << c.source << " -> " << c.raw;
}

/// The edges of `graph` grouped by source, each group in link order.
std::map<std::string, Strings> edges_by_source(const DocGraph& graph) {
  // `std::map` orders the groups by source id, but each group keeps the order its edges have in
  // the graph.
  std::map<std::string, Strings> out;
  for (const auto& [source, target] : edge_ids(graph)) out[source].push_back(target);
  return out;
}

// Each test gets its own temporary tree.
class BuildTest : public ::testing::Test {
 protected:
  TempTree tree;
};

// The expected edges show what is dropped: repeated links to one target (only its first link
// counts, so order.md gives "c.md" then "b.md"), links of a file to itself, targets that are
// missing, not Markdown or not local, files in the excluded "docs/old" and in node_modules, and
// every link of a file that is not UTF-8.
TEST_F(BuildTest, EdgesNodesAndCounts) {
  const std::map<std::string, std::string> docs = {
      {"docs/a.md", "[B](b.md), [B again](./b.md#intro) and [[b]]"},
      {"docs/b.md", "nothing"},
      {"self.md", "[me](self.md) [[self]] [me](./self.md#x)"},
      {"A.md", "[b](B.md)"},
      {"B.md", "[[A]]"},
      {"docs/guide/x.md", "[up](../intro.md)"},
      {"docs/intro.md", ""},
      {"README.md",
       "[up](../intro.md) [[notes/tasks|My list]] [[Page#Section]] [t](docs/b.md \"Title\") "
       "[r](docs/intro.md?raw=1) [x](lonely) [img](docs/pic.png) [ext](https://x.org/a.md) "
       "[old](docs/old/gone.md) [nm](node_modules/m.md) [abs](/docs/b.md)"},
      {"intro.md", ""},
      {"notes/tasks.md", ""},
      {"Page.md", ""},
      {"lonely.md", ""},
      {"order.md", "[c](c.md) [b](b.md) [c again](c.md) [[b]]"},
      {"b.md", ""},
      {"c.md", ""},
      {"bad.md", "\xFF [x](good.md)"},  // not UTF-8: no edges out
      {"good.md", "[bad](bad.md)"},
      {"docs/old/gone.md", "[a](../a.md)"},
      {"node_modules/m.md", ""},
  };
  for (const auto& [path, text] : docs) tree.file(path, text);
  // A real non-Markdown file, so the "img" link fails on its kind and not on a missing path.
  tree.file("docs/pic.png", "png");

  const auto graph = build_doc_graph(tree.root(), {"docs/old"});

  const std::map<std::string, Strings> want_edges = {
      {"docs/a.md", {"docs/b.md"}},
      {"A.md", {"B.md"}},
      {"B.md", {"A.md"}},
      {"docs/guide/x.md", {"docs/intro.md"}},
      {"README.md", {"docs/intro.md", "docs/b.md", "notes/tasks.md", "Page.md"}},
      {"order.md", {"c.md", "b.md"}},
      {"good.md", {"bad.md"}},
  };
  EXPECT_EQ(edges_by_source(graph), want_edges);

  // Nodes in scan order; edges grouped by source in that same order.
  const auto scanned = markdown::scan_markdown_files(tree.root(), false, {"docs/old"});
  ASSERT_EQ(graph.nodes.size(), scanned.size());
  // Every edge adds one to the count of its source and one to its target: A.md links to B.md and
  // back, so it has 2.
  std::map<std::string, std::size_t> counts;
  for (const auto& [source, targets] : want_edges) {
    counts[source] += targets.size();
    for (const auto& t : targets) ++counts[t];
  }
  std::vector<std::pair<std::string, std::string>> ordered;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    const auto& node = graph.nodes[i];
    EXPECT_EQ(node,
              (DocNode{scanned[i].path, scanned[i].name, scanned[i].dir, counts[scanned[i].path]}));
    if (auto it = want_edges.find(node.id); it != want_edges.end())
      for (const auto& t : it->second) ordered.push_back({node.id, t});
  }
  // Edges must come grouped by source in node order, and within a group in link order.
  EXPECT_EQ(edge_ids(graph), ordered);
  EXPECT_EQ(counts["A.md"], 2u);  // the two-way link
  EXPECT_EQ(counts["docs/b.md"], 2u);
}

TEST_F(BuildTest, SameGraphWhateverTheThreads) {
  // File i sits in folder d(i % 5) and links to file i+1 (mod 40), whose folder is d((i+1) % 5),
  // and to n0. That makes 40 "next" edges; of the 40 links to n0, n0's own is to itself and n39's
  // repeats its "next" link, leaving 38.
  for (int i = 0; i < 40; ++i)
    tree.file("d" + std::to_string(i % 5) + "/n" + std::to_string(i) + ".md",
              "[next](../d" + std::to_string((i + 1) % 5) + "/n" + std::to_string((i + 1) % 40) +
                  ".md) [[/d0/n0]]");
  const auto one = build_doc_graph(tree.root(), {}, 1);
  EXPECT_EQ(one.edges.size(), 40u + 38u);  // n39 links to n0 both ways
  // Equal vectors include equal order, so more threads may not change how nodes or edges are
  // ordered.
  for (const unsigned threads : {2u, 4u}) {
    const auto many = build_doc_graph(tree.root(), {}, threads);
    EXPECT_EQ(many.nodes, one.nodes) << threads;
    EXPECT_EQ(many.edges, one.edges) << threads;
  }
}

// Edges here are pairs of node indexes. The names hold quotes, a backslash, the control characters
// with short escapes, other control bytes, DEL and multi-byte UTF-8, so every escape path of
// `to_json_text` is compared with nlohmann's own `dump`.
TEST(DocGraph, JsonTextIsTheTreesText) {
  // Names with every kind of character JSON escapes, and plain UTF-8.
  const std::vector<DocGraph> cases = {
      {},
      {{{"a.md", "a.md", ".", 0}}, {}},
      {{{"a \"q\".md", "a \"q\".md", ".", 1},
        {"back\\slash/\t\n\r\b\f.md", "\t\n\r\b\f.md", "back\\slash", 1},
        {std::string("ctl/\x01\x1f\x7f.md"), std::string("\x01\x1f\x7f.md"), "ctl", 0},
        {"ünï/cödé ✓.md", "cödé ✓.md", "ünï", 2}},
       {{0, 1}, {1, 3}, {3, 0}}},
  };
  for (const auto& g : cases) {
    const auto text = to_json_text(g);
    EXPECT_EQ(text, to_json(g).dump());
    EXPECT_NO_THROW((void)nlohmann::json::parse(text));
  }
}

// An empty folder and a folder that does not exist both yield empty arrays, not an error.
TEST_F(BuildTest, EmptyAndMissingProjects) {
  EXPECT_EQ(to_json(build_doc_graph(tree.root(), {})).dump(), R"({"nodes":[],"edges":[]})");
  EXPECT_EQ(to_json(build_doc_graph(tree / "missing", {})).dump(), R"({"nodes":[],"edges":[]})");
}

// `get_doc_graph` takes the folder and the exclusions from the `Project`; with "skip" excluded,
// README.md gets no incoming edge and each node counts one link.
TEST_F(BuildTest, CommandOperationOnAProject) {
  tree.file("README.md", "[g](docs/guide.md)");
  tree.file("docs/guide.md", "");
  tree.file("skip/x.md", "[r](../README.md)");
  Project project;
  project.folder_path = tree.root().string();
  project.excluded_markdown_folders = {"skip"};
  const auto text = get_doc_graph(project);
  ASSERT_TRUE(text.has_value());
  // `ordered_json` keeps members in the order they were written, so the dumps below also check key
  // order.
  const auto got = nlohmann::ordered_json::parse(*text);
  auto nodes = got["nodes"];
  // Sorting by id makes the check independent of node order, which other tests cover.
  std::sort(nodes.begin(), nodes.end(),
            [](const auto& x, const auto& y) { return x["id"] < y["id"]; });
  EXPECT_EQ(nodes.dump(),
            R"([{"id":"README.md","label":"README.md","dir":".","linkCount":1},)"
            R"({"id":"docs/guide.md","label":"guide.md","dir":"docs","linkCount":1}])");
  EXPECT_EQ(got["edges"].dump(), R"([{"source":"README.md","target":"docs/guide.md"}])");
}

}  // namespace
}  // namespace doc_graph
}  // namespace scrivlet
