// A complete answer to a custom-scheme request, independent of the toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scrivlet {

struct SchemeResponse {
  std::uint16_t status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

}  // namespace scrivlet
