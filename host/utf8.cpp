/*
 * Validates UTF-8, replaces ill-formed bytes with U+FFFD and finds Unicode white space in byte
 * strings. sequence_at is the one decoder: is_valid skips ASCII eight bytes at a time and calls it
 * at each other position, and lossy, once validation fails, walks the input with it, copying
 * well-formed sequences and emitting one replacement per ill-formed subpart. space_at matches
 * encoded white-space characters byte for byte without decoding, and trim_space and has_space scan
 * with it.
 */
#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scrivlet::utf8 {
namespace {

// UTF-8 encoding of U+FFFD, appended once per ill-formed subpart.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length of the well-formed sequence starting at `i`, or the length of the
/// maximal ill-formed subpart there as a negative number.
long sequence_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int trailing;
  // lo and hi bound only the first continuation byte: E0 and F0 raise lo to reject overlongs, ED
  // lowers hi to exclude surrogates, F4 lowers hi to stop above U+10FFFF; C0, C1, F5 to FF and
  // stray continuation bytes fall to -1.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    trailing = 1;
  } else if (b == 0xE0) {
    trailing = 2, lo = 0xA0;
  } else if (b == 0xED) {
    trailing = 2, hi = 0x9F;  // no surrogates
  } else if (b >= 0xE1 && b <= 0xEF) {
    trailing = 2;
  } else if (b == 0xF0) {
    trailing = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    trailing = 3;
  } else if (b == 0xF4) {
    trailing = 3, hi = 0x8F;
  } else {
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < trailing; ++k, ++j) {
    // For "\xE2\x82x" the 82 passes and 'x' fails at j = i + 2, giving -2, so both bytes become
    // one replacement and the x is kept.
    if (j >= s.size()) return -static_cast<long>(j - i);
    const auto c = static_cast<unsigned char>(s[j]);
    if (k == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return -static_cast<long>(j - i);
  }
  return trailing + 1;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, most of any document, eight bytes at a time.
    std::uint64_t word;
    // The mask tests the high bit of all eight bytes, and memcpy avoids an unaligned read; a tail
    // shorter than eight bytes goes through sequence_at, which returns 1 for ASCII.
    while (i + sizeof word <= bytes.size() &&
           (std::memcpy(&word, bytes.data() + i, sizeof word), (word & 0x8080808080808080) == 0))
      i += sizeof word;
    if (i == bytes.size()) break;
    const long n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  // Valid input is copied unchanged, skipping the per-sequence pass.
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const long n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      // -n is at least 1, so the loop always advances.
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::size_t space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) {
    // Bytes past the end read as 0, which matches no lead or continuation byte, so a truncated
    // sequence gives 0.
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  // U+2000 to U+200A, U+2028, U+2029 and U+202F; U+200B (E2 80 8B) is left out.
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t n = 0;
    // The first len at which a space of exactly that length starts at end - len wins, so in
    // "\xC3\xA0" the A0 gives 0 at len 1 and C3 gives 0 at len 2 and the letter stays; len <= end
    // - begin keeps the scan off the already trimmed front.
    for (std::size_t len = 1; len <= 3 && len <= end - begin && n == 0; ++len)
      if (space_at(s, end - len) == len) n = len;
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

bool has_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (space_at(s, i) != 0) return true;
  return false;
}

}  // namespace scrivlet::utf8
