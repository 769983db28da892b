/*
 * Checks the colour tag table first and then the replacement built on it. The table test pins the
 * exact set of tags and the form of their sequences, including what the single pass of Colorize
 * depends on. The replacement test runs whole strings through Colorize, many with brackets that
 * form no tag.
 */
#include "text/color.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/format.h"

namespace tarnvel::text {
namespace {

TEST(ColorTable, HoldsTheTagsOfZoneTextsOnceEach) {
  std::set<std::string_view> tags;
  for (const auto& e : colorTable) {
    EXPECT_TRUE(tags.insert(e.tag).second) << "repeated: " << e.tag;
    EXPECT_EQ('[', e.tag.front()) << e.tag;
    EXPECT_EQ(']', e.tag.back()) << e.tag;
    // A sequence with a closing bracket could complete a new tag after replacement, which one pass
    // would miss.
    EXPECT_EQ(std::string_view::npos, e.sequence.find(']')) << e.tag;
    EXPECT_EQ("\x1b[", e.sequence.substr(0, 2)) << e.tag;
    EXPECT_EQ('m', e.sequence.back()) << e.tag;
  }
  EXPECT_EQ(
      (std::set<std::string_view>{
          "[RESET]",   "[BOLD]",     "[NORMAL]",  "[BLACK]",     "[RED]",
          "[GREEN]",   "[BROWN]",    "[YELLOW]",  "[BLUE]",      "[MAGENTA]",
          "[CYAN]",    "[WHITE]",    "[BGBLACK]", "[BGRED]",     "[BGGREEN]",
          "[BGBROWN]", "[BGYELLOW]", "[BGBLUE]",  "[BGMAGENTA]", "[BGCYAN]",
          "[BGWHITE]"}),
      tags);
  EXPECT_EQ(colorTable.find("[BROWN]")->sequence,
            colorTable.find("[YELLOW]")->sequence);
  EXPECT_EQ(colorTable.find("[BGBROWN]")->sequence,
            colorTable.find("[BGYELLOW]")->sequence);
  EXPECT_EQ("\x1b[22m", colorTable.find("[NORMAL]")->sequence);
  EXPECT_EQ("\x1b[47m", colorTable.find("[BGWHITE]")->sequence);
  EXPECT_EQ(colorTable.end(), colorTable.find("[red]"));
  EXPECT_FALSE(colorTable.contains("RED"));
  // Fails the build, not the run, if the lookup stops being a constant expression.
  static_assert(colorTable.contains("[RED]"));
}

TEST(Colorize, ReplacesEveryTag) {
  // In "[BG[RED]" the first bracket starts no tag, so it is copied alone and the scan resumes one
  // byte later, where "[RED]" is found. "[VERYLONGTAGNAME]" has no closing bracket within 11
  // bytes, the length of the longest tag, so it is not even looked up.
  struct Case {
    std::string in;
    std::string want;
  } const cases[] = {
      {"", ""},
      {"no tags here", "no tags here"},
      {"[GREEN]W[WHITE]x[RESET]", "\x1b[32mW\x1b[37mx\x1b[0m"},
      {"[PINK]", "[PINK]"},
      {"[red]", "[red]"},
      {"[RED][RED]a[RED]", "\x1b[31m\x1b[31ma\x1b[31m"},
      {"[[RED]]", "[\x1b[31m]"},
      {"[BG[RED]", "[BG\x1b[31m"},
      {"[BGRED][BLACK][BGBLACK]", "\x1b[41m\x1b[30m\x1b[40m"},
      {"[BROWN][YELLOW][BGBROWN][BGYELLOW]",
       "\x1b[33m\x1b[33m\x1b[43m\x1b[43m"},
      {"[BOLD][NORMAL][BLUE][MAGENTA][CYAN][BGGREEN][BGBLUE][BGMAGENTA]"
       "[BGCYAN][BGWHITE]",
       "\x1b[1m\x1b[22m\x1b[34m\x1b[35m\x1b[36m\x1b[42m\x1b[44m\x1b[45m"
       "\x1b[46m\x1b[47m"},
      {"[RED", "[RED"},
      {"RED]", "RED]"},
      {"[ RED]", "[ RED]"},
      {"[VERYLONGTAGNAME][RED]", "[VERYLONGTAGNAME]\x1b[31m"},
      {"\xff[RED]\xfe", "\xff\x1b[31m\xfe"},
      {"[", "["},
      {"]", "]"},
      {"a]b[", "a]b["},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.want), Quote(Colorize(c.in))) << "input: " << c.in;
  }
}

}  // namespace
}  // namespace tarnvel::text
