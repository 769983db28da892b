#include "text/space.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/format.h"

namespace tarnvel::text {
namespace {

TEST(Space, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, left, right, both;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {" a b ", "a b ", " a b", "a b"},
      {"\u00A0x\u3000", "x\u3000", "\u00A0x", "x"},
      {"\u2028x\u0085", "x\u0085", "\u2028x", "x"},
      {"\v\f\u1680\u2000\u200Ax\u202F\u205F\u2029", "x\u202F\u205F\u2029",
       "\v\f\u1680\u2000\u200Ax", "x"},
      // Not white space: a lone continuation byte, a truncated sequence,
      // the replacement character itself, zero-width space.
      {"\x85x\x85", "\x85x\x85", "\x85x\x85", "\x85x\x85"},
      {"x \xE3\x80", "x \xE3\x80", "x \xE3\x80", "x \xE3\x80"},
      {"\xEF\xBF\xBD ", "\xEF\xBF\xBD ", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left, TrimLeftSpace(c.in)) << Quote(c.in);
    EXPECT_EQ(c.right, TrimRightSpace(c.in)) << Quote(c.in);
    EXPECT_EQ(c.both, TrimSpace(c.in)) << Quote(c.in);
  }
}

TEST(Space, ResultPointsIntoTheInput) {
  const std::string s = "  word  ";
  const std::string_view t = TrimSpace(s);
  EXPECT_EQ(s.data() + 2, t.data());
  EXPECT_EQ(4u, t.size());
}

TEST(Space, SplitsAtRunsOfWhiteSpace) {
  struct Case {
    std::string in;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"get lamp", {"get", "lamp"}},
      {"  say\u00A0\u00A0hi\u2028there\n", {"say", "hi", "there"}},
      // Bytes that are not UTF-8 belong to the word they are in; U+0085
      // encoded is a space, the bare byte 0x85 is not.
      {"a\xFF b\u0085"
       "c\x85",
       {"a\xFF", "b", "c\x85"}},
      {"\xE3\x80 x", {"\xE3\x80", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, SplitSpace(c.in)) << Quote(c.in);
  }
}

}  // namespace
}  // namespace tarnvel::text
