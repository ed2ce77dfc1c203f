/*
 * Table-driven checks: each input goes through is_valid and lossy, or through trim_space and
 * has_space, and a failure prints the input escaped. The cases cover rejected lead bytes,
 * surrogates, code points above U+10FFFF, truncated sequences, ASCII runs longer than the
 * eight-byte fast path, and bytes that look like white space only out of context.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace scrivlet::utf8 {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndLossyConversion) {
  // A std::string, so expected outputs can be built with + around the replacement.
  const std::string r(kFffd);
  struct Case {
    std::string_view in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                  // overlong "/"
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", false, r},                      // truncated: one maximal subpart
      {"\xE2\x82x", false, r + "x"},
      {"\xF0\x9F\x98", false, r},
      {"x\x80\x80y", false, "x" + r + r + "y"},                          // stray continuation bytes
      {"eight bytes then \xC3\xA9", true, "eight bytes then \xC3\xA9"},  // past an ASCII run
      {"fifteen ascii b\xFFytes", false, "fifteen ascii b" + r + "ytes"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the raw bytes so the failing case is readable.
    EXPECT_EQ(is_valid(c.in), c.valid) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(lossy(c.in), c.lossy) << testing::PrintToString(std::string(c.in));
  }
}

// Includes a letter whose second byte is A0 and the zero-width space, neither of which may count
// as white space.
TEST(Utf8, UnicodeWhiteSpace) {
  struct Case {
    std::string_view in;
    std::string_view trimmed;
    bool has_space;
  } cases[] = {
      {"", "", false},
      {"a.rs", "a.rs", false},
      {" \t\r\n\v\fa b\n", "a b", true},
      {"\xC2\xA0x\xC2\x85", "x", true},                      // no-break space, NEL
      {"\xE3\x80\x80x\xE2\x80\xAF\xE2\x81\x9F", "x", true},  // ideographic, narrow, math
      {"a\xE2\x80\x80"
       "b",
       "a\xE2\x80\x80"
       "b",
       true},                                              // en quad inside
      {"\xE1\x9A\x80\xE2\x80\xA8\xE2\x80\xA9", "", true},  // ogham, line/paragraph sep.
      {"\xE2\x80\x8B", "\xE2\x80\x8B", false},             // zero-width space is not one
      {"\xC3\xA0", "\xC3\xA0", false},                     // a letter ending in A0
      {"\xE2\x80\x8Ax", "x", true},
  };
  for (const auto& c : cases) {
    const auto shown = testing::PrintToString(std::string(c.in));
    // trim_space returns a view into the input; the comparison is by contents.
    EXPECT_EQ(trim_space(c.in), c.trimmed) << shown;
    EXPECT_EQ(has_space(c.in), c.has_space) << shown;
  }
}

}  // namespace
}  // namespace scrivlet::utf8
