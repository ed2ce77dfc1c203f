// UTF-8 checks and the lossy conversion used wherever bytes from the disk or
// from a child process become text for the page.
#pragma once

#include <string>
#include <string_view>

namespace scrivlet::utf8 {

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD, one
/// replacement per maximal ill-formed subpart (the browsers' rule).
std::string lossy(std::string_view bytes);

}  // namespace scrivlet::utf8
