/*
 * Checks the two string tools against tables of input and wanted output, then runs Uncomment on
 * patterns laid out over many lines. One compacted pattern is also compiled with RE2 and matched
 * against a line, to see that the expression still works without its layout.
 */
#include "text/util.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace tarnvel::text {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(TitleFirst, MapsOnlyTheFirstCodePoint) {
  const Case cases[] = {
      {"", ""},
      {"name", "Name"},
      {"NAME", "NAME"},
      {"nAME", "NAME"},
      {"x", "X"},
      {"1abc", "1abc"},
      {" abc", " abc"},
      {"élan", "Élan"},
      {"ßx", "ßx"},        // no single-code-point title case
      {"ǆemal", "ǅemal"},  // title case differs from upper case (Ǆ)
      {"ωmega", "Ωmega"},
      {"\xff"
       "abc",
       "\xff"
       "abc"},           // not UTF-8: kept as it is
      {"\xc3", "\xc3"},  // truncated sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, TitleFirst(c.in)) << "input: " << c.in;
  }
}

TEST(Uncomment, RemovesCommentsAndLayout) {
  // A tail comment and its line feed go in two matches: in "a # comment\nb" the first takes " #
  // comment" up to the end of the line, the second takes the line feed.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a b", "a b"},  // white space inside a line stays
      {"a\nb", "ab"},
      {"a   \n   b", "ab"},
      {"a # comment\nb", "ab"},
      {"a\t#\tcomment\nb", "ab"},
      {"a#b", "a#b"},  // "#" not followed by white space stays
      {"[#]\n", "[#]"},
      {"a # comment", "a"},  // comment on the last line, no line feed
      {"  indented", "indented"},
      {"a\r\nb", "ab"},
      {"a\f\nb", "ab"},
      {"x # ünïcode ÿ\ny", "xy"},
      {"x # bytes \xff\xfe\ny", "xy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, Uncomment(c.in)) << "input: " << c.in;
  }
}

TEST(Uncomment, CompactsAMultiLinePatternThatStillCompiles) {
  // In a raw string the \n inside the brackets is a backslash and an n, not a line feed, so
  // Uncomment leaves it for RE2 to interpret.
  const std::string pattern = R"(
    (?m)             # multi-line mode
    ^                # start of a line
    ([^:\n]+)        # the field name
    :\s*             # the colon
    (.*?)            # the value, non-greedy
    \s*$             # trailing space
  )";
  const std::string compact = Uncomment(pattern);
  EXPECT_EQ(R"((?m)^([^:\n]+):\s*(.*?)\s*$)", compact);
  RE2 re(compact);
  ASSERT_TRUE(re.ok()) << re.error();
  std::string name, value;
  // The lazy group grows only until \s*$ can match the rest, so the two spaces after ball stay out
  // of the value.
  ASSERT_TRUE(RE2::PartialMatch("Name: ball  ", re, &name, &value));
  EXPECT_EQ("Name", name);
  EXPECT_EQ("ball", value);
}

TEST(Uncomment, CompactsTheRecordLinePattern) {
  const std::string pattern = R"(
    ^               # start of the line
    (?:             # optionally
      \s*           # leading white space
      ([^\s:]+)     # the field name
      :             # and its colon
    )?
    \s*             # white space before the data
    (.*?)           # the data
    $               # end of the line
  )";
  EXPECT_EQ(R"(^(?:\s*([^\s:]+):)?\s*(.*?)$)", Uncomment(pattern));
}

}  // namespace
}  // namespace tarnvel::text
