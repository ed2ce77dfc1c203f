#include "utf8.h"

#include <cstddef>

namespace scrivlet::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length of the well-formed sequence starting at `i`, or the length of the
/// maximal ill-formed subpart there as a negative number.
long sequence_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int trailing;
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
    if (j >= s.size()) return -static_cast<long>(j - i);
    const auto c = static_cast<unsigned char>(s[j]);
    if (k == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return -static_cast<long>(j - i);
  }
  return trailing + 1;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const long n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lossy(std::string_view bytes) {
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
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace scrivlet::utf8
