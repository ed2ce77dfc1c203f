// The document graph of a large project, for timing against other tools.
//
//   doc_graph_bench graph TREE          builds the graph once, prints its size
//   doc_graph_bench linear [RUNS]       the link search on hostile texts of 1 and 4 MB
//   doc_graph_bench time TREE [RUNS]    in-process timings: the two patterns
//                                       over all text, and the whole build
#include "doc_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "markdown.h"

namespace {

using namespace scrivlet;

/// Milliseconds of wall time, of this thread's CPU time and of the whole
/// process's CPU time. The machine is shared: CPU time tells the cost of the
/// work when others take turns on the cores.
struct Stamp {
  double wall, thread, process;
  static double ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  static Stamp now() {
    return {ms(CLOCK_MONOTONIC), ms(CLOCK_THREAD_CPUTIME_ID), ms(CLOCK_PROCESS_CPUTIME_ID)};
  }
  Stamp operator-(const Stamp& o) const {
    return {wall - o.wall, thread - o.thread, process - o.process};
  }
};

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

/// `piece` repeated to at least `bytes` bytes.
std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

/// Texts built to make a careless link search go back over what it has
/// already read: brackets that open nothing, targets that never close, a
/// single link at the very end. Each is searched at 1 MB and at 4 MB; a
/// linear search takes four times as long for the larger.
void linear(int runs) {
  struct Case {
    const char* name;
    std::string (*make)(std::size_t);
  } cases[] = {
      {"[[[[ …", [](std::size_t n) { return repeat("[", n); }},
      {"[](\\n … )", [](std::size_t n) { return repeat("[](\n", n) + ")"; }},
      {"[ then ](x … on one line", [](std::size_t n) { return "[a" + repeat("](x", n) + "\n"; }},
      {"[x](aaaa … never closed", [](std::size_t n) { return "[x](" + repeat("a", n); }},
      {"[a](b) ](c\\n … )", [](std::size_t n) { return repeat("[a](b) ](c\n", n) + ")"; }},
      {"[a](x\\n … .md)", [](std::size_t n) { return repeat("[a](x\n", n) + ".md)"; }},
      {"[\\n … ](x.md)", [](std::size_t n) { return repeat("[\n", n) + "](x.md)"; }},
      {"[ [ [\\n … ](x.md)", [](std::size_t n) { return repeat("[ [ [ [\n", n) + "](x.md)"; }},
      {"[[a| … ]", [](std::size_t n) { return repeat("[[a|", n) + "]"; }},
      {"[[a]| …", [](std::size_t n) { return repeat("[[a]|", n); }},
      {"[[a\\n … ]", [](std::size_t n) { return repeat("[[a\n", n) + "]"; }},
      {"[a](x.md) … (all links)", [](std::size_t n) { return repeat("[a](x.md) ", n); }},
  };
  std::printf("hostile texts, one thread, CPU ms at 1 MB and 4 MB (median of %d):\n", runs);
  for (const auto& c : cases) {
    double at[2];
    for (int k = 0; k < 2; ++k) {
      const std::string text = c.make(std::size_t{1} << (20 + 2 * k));
      std::vector<double> cpu;
      for (int i = 0; i < runs; ++i) {
        const Stamp t0 = Stamp::now();
        doc_graph::link_targets(text);
        cpu.push_back((Stamp::now() - t0).thread);
      }
      at[k] = median(cpu);
    }
    std::printf("  %-28s %7.1f  %7.1f   x%.1f\n", c.name, at[0], at[1], at[1] / at[0]);
  }
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "linear") == 0) {
    linear(argc >= 3 ? std::atoi(argv[2]) : 5);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "graph") == 0) {
    const auto g = doc_graph::build_doc_graph(argv[2], {});
    std::printf("%zu nodes, %zu edges\n", g.nodes.size(), g.edges.size());
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "time") == 0) {
    const std::filesystem::path root = argv[2];
    const int runs = argc >= 4 ? std::atoi(argv[3]) : 9;

    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (const auto& e : markdown::scan_markdown_files(root, false, {})) {
      std::ifstream in(root / e.path, std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      bytes += texts.back().size();
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%zu documents, %.1f MB of text\n", texts.size(), mb);

    std::vector<double> wall, cpu;
    std::size_t targets = 0;
    for (int i = 0; i < runs; ++i) {
      const Stamp t0 = Stamp::now();
      targets = 0;
      for (const auto& t : texts) targets += doc_graph::link_targets(t).size();
      const Stamp d = Stamp::now() - t0;
      wall.push_back(d.wall), cpu.push_back(d.thread);
    }
    std::printf(
        "the two patterns (link_targets), one thread: %zu targets; median %.1f ms CPU = %.0f "
        "MB/s (wall %.1f ms = %.0f MB/s)\n",
        targets, median(cpu), mb / median(cpu) * 1e3, median(wall), mb / median(wall) * 1e3);

    for (const unsigned threads : {1u, 0u}) {
      std::vector<double> build_wall, build_cpu, json_wall;
      std::size_t nodes = 0, edges = 0, json_bytes = 0;
      for (int i = 0; i < runs; ++i) {
        Stamp t0 = Stamp::now();
        const auto g = doc_graph::build_doc_graph(root, {}, threads);
        const Stamp d = Stamp::now() - t0;
        build_wall.push_back(d.wall), build_cpu.push_back(d.process);
        nodes = g.nodes.size(), edges = g.edges.size();
        t0 = Stamp::now();
        json_bytes = to_json_text(g).size();
        json_wall.push_back((Stamp::now() - t0).wall);
      }
      std::printf(
          "build_doc_graph (%s): %zu nodes, %zu edges; median wall %.1f ms (min %.1f) = %.0f "
          "MB/s, CPU %.1f ms; as JSON (%.1f MB) %.1f ms more\n",
          threads == 1 ? "one thread" : "default threads", nodes, edges, median(build_wall),
          *std::ranges::min_element(build_wall), mb / median(build_wall) * 1e3, median(build_cpu),
          static_cast<double>(json_bytes) / 1e6, median(json_wall));
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s graph TREE | time TREE [RUNS] | linear [RUNS]\n", argv[0]);
  return 2;
}
