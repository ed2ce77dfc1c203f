// A complete answer to a custom-scheme request, independent of the toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "safe_open.h"

namespace scrivlet {

struct SchemeResponse {
  std::uint16_t status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// When set, the body is this open file's content instead (`file_size`
  /// bytes as it was opened), which the web view reads as it takes it: a
  /// large file is neither read whole before the answer starts nor held in
  /// memory. Whoever answers takes the descriptor.
  std::shared_ptr<safe_open::Fd> file;
  std::uint64_t file_size = 0;
};

}  // namespace scrivlet
