// Lists the Markdown files of a folder the way the host does, for timing
// against other tools: prints one path per line, or only the count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "markdown.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--content] [--count]\n", argv[0]);
    return 2;
  }
  bool content = false, count_only = false;
  unsigned threads = 0;
  for (int i = 2; i < argc; ++i) {
    content |= std::strcmp(argv[i], "--content") == 0;
    count_only |= std::strcmp(argv[i], "--count") == 0;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
  }
  const auto entries = scrivlet::markdown::scan_markdown_files(argv[1], content, {}, threads);
  if (count_only) {
    std::printf("%zu\n", entries.size());
    return 0;
  }
  std::string out;
  for (const auto& e : entries) {
    out += e.path;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
