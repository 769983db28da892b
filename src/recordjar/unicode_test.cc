/*
 * Table tests for trimming and case mapping, and direct checks of decoding backwards. The inputs
 * mix valid text with stray and cut-off bytes, which have to come through unchanged.
 */
#include "recordjar/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::recordjar {
namespace {

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly) {
  // U+3000 and U+2028 are found by the category lookup in IsSpace, U+00A0 and U+0085 by its
  // switch. The same value 0x85 as a bare byte is invalid UTF-8 and must stay.
  struct Case {
    std::string in, left, right, both;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {" a b ", "a b ", " a b", "a b"},
      {"\u00A0x\u3000", "x\u3000", "\u00A0x", "x"},
      {"\u2028x\u0085", "x\u0085", "\u2028x", "x"},
      // Not white space: a lone continuation byte, a truncated sequence,
      // the replacement character itself.
      {"\x85x\x85", "\x85x\x85", "\x85x\x85", "\x85x\x85"},
      {"x \xE3\x80", "x \xE3\x80", "x \xE3\x80", "x \xE3\x80"},
      {"\xEF\xBF\xBD ", "\xEF\xBF\xBD ", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left, TrimLeftSpace(c.in)) << c.in;
    EXPECT_EQ(c.right, TrimRightSpace(c.in)) << c.in;
    EXPECT_EQ(c.both, TrimSpace(c.in)) << c.in;
  }
}

TEST(Unicode, CaseMappingKeepsInvalidBytes) {
  // The micro sign U+00B5 is already lower case, and its capital is the Greek U+039C.
  struct Case {
    std::string in, upper, lower;
  } cases[] = {
      {"", "", ""},
      {"Name", "NAME", "name"},
      {"\u00e9t\u00c9", "\u00c9T\u00c9", "\u00e9t\u00e9"},
      {"\u00b5s", "\u039cS", "\u00b5s"},
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {"\u00DF", "\u00DF", "\u00DF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.upper, ToUpper(c.in)) << c.in;
    EXPECT_EQ(c.lower, ToLower(c.in)) << c.in;
  }
}

TEST(Unicode, DecodeLastRuneFindsTheLeadByte) {
  // Byte 0 is the letter a, bytes 1 and 2 are U+00E9 and bytes 3 to 5 the arrow, so end = 3 falls
  // just behind U+00E9.
  const std::string s = "a\u00e9\u2192";
  EXPECT_EQ(U'\u2192', DecodeLastRune(s, s.size()).value);
  EXPECT_EQ(3u, DecodeLastRune(s, s.size()).size);
  EXPECT_EQ(U'\u00e9', DecodeLastRune(s, 3).value);
  EXPECT_EQ(U'a', DecodeLastRune(s, 1).value);
  // Cut in the middle of the arrow: one invalid byte.
  EXPECT_EQ(1u, DecodeLastRune(s, s.size() - 1).size);
}

}  // namespace
}  // namespace tarnvel::recordjar
