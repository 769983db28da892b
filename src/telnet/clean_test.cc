#include "telnet/clean.h"

#include <gtest/gtest.h>

namespace tarnvel::telnet {
namespace {

TEST(Clean, DropsControlsAndAppliesBackspace) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"look\r\n", "look"},
      {"ab\bc\n", "ac"},
      {"\bab\n", "ab"},
      {"a\b\b\bb", "b"},
      {"\r\n", ""},
      {"\x01\x02\t\x1b\n", ""},
      {"x\x7fy", "x\x7fy"},
      {"Zo\xc3\xab", "Zo\xc3\xab"},
      {"a\xc2\x85"
       "b",
       "ab"},  // U+0085 is a C1 control
      {"a\xff"
       "b",
       "ab"},  // invalid byte
      {"a\xe2\x82"
       "b",
       "ab"},  // truncated sequence
      {"a\xef\xbf\xbd"
       "b",
       "ab"},  // a literal U+FFFD is dropped too
      {"\xc3\xab\b"
       "e",
       "e"},  // backspace removes a whole code point
      {"say \xe2\x90\xa0 hi", "say \xe2\x90\xa0 hi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, clean(c.in)) << "input: " << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace tarnvel::telnet
