// UTF-8 checks and the lossy conversion used wherever bytes from the disk or
// from a child process become text for the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet::utf8 {

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD, one
/// replacement per maximal ill-formed subpart (the browsers' rule).
std::string lossy(std::string_view bytes);

/// Length of the Unicode white-space character (White_Space property) that
/// starts at byte `i` of `s`, or 0. Paths typed or pasted by people carry
/// no-break and ideographic spaces as often as plain ones.
std::size_t space_at(std::string_view s, std::size_t i);

/// `s` without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view s);

/// Whether `s` holds any Unicode white-space character.
bool has_space(std::string_view s);

}  // namespace scrivlet::utf8
