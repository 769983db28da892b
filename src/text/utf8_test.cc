#include "text/utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>

#include "text/format.h"

namespace tarnvel::text {
namespace {

TEST(Utf8, DecodeRuneAcceptsOnlyStrictUtf8) {
  struct Case {
    std::string in;
    char32_t value;
    std::size_t width;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\u00e9x", U'\u00e9', 2, true},
      {"\u2192", U'\u2192', 3, true},
      {"\U0001F600", U'\U0001F600', 4, true},
      {"\U0010FFFF", U'\U0010FFFF', 4, true},
      {"\xEF\xBF\xBD", kRuneError, 3, true},
      {"\x80", kRuneError, 1, false},              // lone continuation
      {"\xC0\xAF", kRuneError, 1, false},          // overlong '/'
      {"\xE0\x80\xAF", kRuneError, 1, false},      // overlong, three bytes
      {"\xED\xA0\x80", kRuneError, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", kRuneError, 1, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", kRuneError, 1, false},
      {"\xE2\x86", kRuneError, 1, false},   // truncated
      {"\xE2x\x92", kRuneError, 1, false},  // broken continuation
      // The edges of each length.
      {"\x7F", U'\x7F', 1, true},
      {"\xC2\x80", U'\u0080', 2, true},
      {"\xDF\xBF", U'\u07FF', 2, true},
      {"\xC1\xBF", kRuneError, 1, false},  // overlong U+007F
      {"\xE0\xA0\x80", U'\u0800', 3, true},
      {"\xE0\x9F\xBF", kRuneError, 1, false},  // overlong U+07FF
      {"\xED\x9F\xBF", U'\uD7FF', 3, true},
      {"\xED\xBF\xBF", kRuneError, 1, false},  // last surrogate
      {"\xEE\x80\x80", U'\uE000', 3, true},
      {"\xF0\x90\x80\x80", U'\U00010000', 4, true},
      {"\xF0\x8F\xBF\xBF", kRuneError, 1, false},  // overlong U+FFFF
      {"\xF0\x9F\x98", kRuneError, 1, false},      // truncated
      {"\xF8\x88\x80\x80\x80", kRuneError, 1, false},
      {"\xFF", kRuneError, 1, false},
  };
  for (const Case& c : cases) {
    const Rune r = DecodeRune(c.in);
    EXPECT_EQ(c.value, r.value) << Quote(c.in);
    EXPECT_EQ(c.width, r.width) << Quote(c.in);
    EXPECT_EQ(c.valid, r.valid) << Quote(c.in);
  }
}

TEST(Utf8, DecodeLastRuneFindsTheLeadByte) {
  const std::string s = "a\u00e9\u2192";
  EXPECT_EQ(U'\u2192', DecodeLastRune(s).value);
  EXPECT_EQ(3u, DecodeLastRune(s).width);
  EXPECT_EQ(U'\u00e9', DecodeLastRune(std::string_view(s).substr(0, 3)).value);
  EXPECT_EQ(U'a', DecodeLastRune(std::string_view(s).substr(0, 1)).value);
  // Cut in the middle of the arrow: one invalid byte.
  const Rune cut = DecodeLastRune(std::string_view(s).substr(0, s.size() - 1));
  EXPECT_EQ(1u, cut.width);
  EXPECT_FALSE(cut.valid);
  // More continuation bytes than any sequence has.
  EXPECT_EQ(1u, DecodeLastRune("\xF0\x9F\x98\x80\x80").width);
}

TEST(Utf8, AppendRuneRoundTrips) {
  for (char32_t r : {U'\0', U'a', U'\u007F', U'\u0080', U'\u07FF', U'\u0800',
                     U'\uFFFD', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string s = "x";
    AppendRune(s, r);
    const Rune back = DecodeRune(std::string_view(s).substr(1));
    EXPECT_TRUE(back.valid) << static_cast<unsigned>(r);
    EXPECT_EQ(r, back.value) << static_cast<unsigned>(r);
    EXPECT_EQ(s.size() - 1, back.width) << static_cast<unsigned>(r);
  }
}

// White space is the White_Space property; below U+0100 that is the ASCII
// controls, space, U+0085 and U+00A0, above it exactly the Z categories.
TEST(Utf8, IsSpaceIsTheWhiteSpaceProperty) {
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    bool want;
    if (r < 0x100) {
      want = (r >= '\t' && r <= '\r') || r == ' ' || r == 0x85 || r == 0xA0;
    } else {
      const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
      want = cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
             cat == UTF8PROC_CATEGORY_ZP;
    }
    ASSERT_EQ(want, IsSpace(r)) << std::hex << static_cast<unsigned>(r);
  }
}

}  // namespace
}  // namespace tarnvel::text
