// Small file trees in temporary folders for the host's file-system tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error.h"

namespace scrivlet {

// Readable failures for the error envelope in GoogleTest expectations.
inline void PrintTo(const ApiError& e, std::ostream* os) {
  *os << e.status << " \"" << e.error << "\"";
}

}  // namespace scrivlet

namespace scrivlet::test_support {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scrivlet-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  /// `rel` below the root; an absolute `rel` would silently name a path
  /// outside the tree, so it is refused.
  std::filesystem::path operator/(std::string_view rel) const {
    if (rel.starts_with('/')) throw std::invalid_argument("absolute path in a test tree");
    return root_ / rel;
  }

  /// Writes a file, creating its folders.
  std::filesystem::path file(std::string_view rel, std::string_view content = "") const {
    const auto p = *this / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::filesystem::path dir(std::string_view rel) const {
    const auto p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  /// A symbolic link at `rel` whose text is `target`.
  std::filesystem::path link(std::string_view rel, const std::filesystem::path& target) const {
    const auto p = *this / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }
  std::string read(std::string_view rel) const { return slurp(*this / rel); }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path root_;
};

}  // namespace scrivlet::test_support
