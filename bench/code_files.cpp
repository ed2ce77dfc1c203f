// The file index and code-reference resolution on a large tree, for timing
// against other tools.
//
//   code_files_bench index TREE            prints the index, one path a line
//   code_files_bench time TREE DOC [RUNS]  in-process timings: the index, and
//                                          resolve_code_refs with 500 references
#include "code_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace scrivlet;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

/// 500 references from `doc`: half name a file by its path from the project
/// folder, which the walk up from the document finds; half name a file by
/// its folder and file name only, which only the index can find.
std::vector<std::string> make_refs(const std::vector<std::string>& index, const std::string& doc,
                                   const std::filesystem::path& root) {
  std::mt19937 rng(7);
  std::vector<std::string> refs;
  std::size_t direct = 0, indexed = 0;
  while (direct + indexed < code_files::kMaxRefs) {
    const std::string& p = index[rng() % index.size()];
    if (direct < code_files::kMaxRefs / 2) {
      refs.push_back(p);
      ++direct;
      continue;
    }
    // The last two segments: a partial path that is nowhere next to the
    // document or its folders.
    const auto last = p.rfind('/');
    if (last == std::string::npos || last == 0) continue;
    const auto before = p.rfind('/', last - 1);
    std::string tail = before == std::string::npos ? p : p.substr(before + 1);
    if (tail == p) continue;
    // File names are unique in the generated tree, so the index finds `p`;
    // skip the rare tail that the walk up from the document finds first.
    bool by_candidates = false;
    std::string folder = doc.substr(0, doc.rfind('/') == std::string::npos ? 0 : doc.rfind('/'));
    for (;;) {
      const std::string c = folder.empty() ? tail : folder + "/" + tail;
      if (code_files::is_regular_file_in_root(root, c)) by_candidates = true;
      if (folder.empty()) break;
      const auto s = folder.rfind('/');
      folder = s == std::string::npos ? "" : folder.substr(0, s);
    }
    if (by_candidates) continue;
    refs.push_back(tail);
    ++indexed;
  }
  std::ranges::shuffle(refs, rng);
  return refs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "index") == 0) {
    const auto index = code_files::build_file_index(argv[2]);
    std::string out;
    for (const auto& p : index) {
      out += argv[2];
      out += '/';
      out += p;
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "time") == 0) {
    const std::filesystem::path root = argv[2];
    const std::string doc = argv[3];
    const int runs = argc >= 5 ? std::atoi(argv[4]) : 11;

    std::vector<double> index_ms;
    std::size_t paths = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      paths = code_files::build_file_index(root).size();
      index_ms.push_back(ms_since(t0));
    }
    std::printf("build_file_index: %zu paths, median %.1f ms (min %.1f) over %d runs\n", paths,
                median(index_ms), *std::ranges::min_element(index_ms), runs);

    const auto refs = make_refs(code_files::build_file_index(root), doc, root);
    std::vector<double> resolve_ms;
    std::size_t resolved = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      const auto r = code_files::resolve_code_refs(root, doc, refs);
      resolve_ms.push_back(ms_since(t0));
      resolved =
          std::ranges::count_if(r.resolved, [](const auto& kv) { return kv.second.has_value(); });
    }
    std::printf(
        "resolve_code_refs: %zu references (250 by path, 250 through the index), %zu resolved, "
        "median %.1f ms (min %.1f)\n",
        refs.size(), resolved, median(resolve_ms), *std::ranges::min_element(resolve_ms));

    // The same references without the index: what the walk up costs alone.
    std::vector<std::string> direct;
    for (const auto& r : refs)
      if (r.find('/') != std::string::npos && code_files::is_regular_file_in_root(root, r))
        direct.push_back(r);
    std::vector<double> direct_ms;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      code_files::resolve_code_refs(root, doc, direct);
      direct_ms.push_back(ms_since(t0));
    }
    std::printf("  of which the %zu by path alone: median %.2f ms\n", direct.size(),
                median(direct_ms));
    return 0;
  }
  std::fprintf(stderr, "usage: %s index TREE | time TREE DOC [RUNS]\n", argv[0]);
  return 2;
}
