/*
 * Feeds tables of inputs to each decoder and compares both the value and the log output. The
 * fixture redirects the log into a vector: tests of valid input can require it to stay empty, and
 * tests of rejected input take the one expected line out of it with OnlyLine, which empties the
 * vector for the next row. The separator tests do without the fixture because those functions
 * write no log.
 */
#include "recordjar/decode/decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "log/log.h"

namespace tarnvel::decode {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using Map = std::map<std::string, std::string>;
using List = std::vector<std::string>;

// Captures the log lines written while a test runs.
class DecodeTest : public ::testing::Test {
 protected:
  // The short format matters to OnlyLine, which cuts a time stamp of fixed length off the front.
  // The sink copies each line, since it is handed a view.
  void SetUp() override {
    log::SetFormat(log::Format::kShort);
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // The sink holds a pointer to this fixture, which is destroyed after each test, so it has to be
  // removed here before a later log call could reach it.
  void TearDown() override {
    log::SetSink(nullptr);
    log::SetFormat(log::Format::kLong);
  }
  // The text of the only line logged, without its time stamp.
  std::string OnlyLine() {
    // A wrong count comes back as text, such as "got 0", so the caller's comparison fails and
    // shows the count. The captured lines are kept in that case, so surplus ones also make later
    // rows fail.
    if (lines_.size() != 1) return "got " + std::to_string(lines_.size());
    std::string line = lines_[0];
    lines_.clear();
    // "2006/01/02 15:04:05 " is 20 bytes.
    return line.size() > 20 ? line.substr(20) : line;
  }
  // Lines in the order logged, each with its final newline, which is why the expectations append
  // "\n".
  std::vector<std::string> lines_;
};

// Covers white space beyond ASCII, the no-break space U+00A0 and the ideographic space U+3000, and
// a malformed byte that must survive. That literal is split after \xFF because the "b" of "byte"
// is a hex digit and would otherwise be read as part of the escape.
TEST_F(DecodeTest, KeywordDropsWhiteSpaceAndUpperCases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" red  Ball ", "REDBALL"},
      {"\tgo\u00A0home\u3000now\n", "GOHOMENOW"},
      {"stra\u00DFe", "STRA\u00DFE"},  // no single upper-case sharp s
      {"\u00E9t\u00E9", "\u00C9T\u00C9"},
      {"bad\xFF"
       "byte",
       "BAD\xFF"
       "BYTE"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Keyword(c.in)) << c.in;
  EXPECT_THAT(lines_, IsEmpty());
}

// Cutting is at white space alone, so "red:ball" stays one keyword, colon included. "+RED" sorts
// first because "+" has a lower byte value than the letters.
TEST_F(DecodeTest, KeywordListIsDistinctAndSorted) {
  struct Case {
    std::string in;
    List want;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  b a  B ", {"A", "B"}},
      {"zeta\talpha\nbeta alpha", {"ALPHA", "BETA", "ZETA"}},
      {"+red red:ball ball", {"+RED", "BALL", "RED:BALL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, KeywordList(c.in)) << c.in;
}

// The "!" rows pin its two roles: at the front it belongs to the name, even when nothing follows
// it, while in "a!b" it separates. In "x→→y" the second arrow stays in the value. "k.v k,w" shows
// that different separators still give the same name K, of which the first is kept.
TEST_F(DecodeTest, PairList) {
  struct Case {
    std::string in;
    Map want;
  } cases[] = {
      {"", {}},
      {"E\u2192L2 W\u2192L1", {{"E", "L2"}, {"W", "L1"}}},
      {"e:l2 w=l1", {{"E", "L2"}, {"W", "L1"}}},
      {"E\u2192L2 E\u2192L9", {{"E", "L2"}}},
      {"HAND\u21922 HEAD", {{"HAND", "2"}, {"HEAD", ""}}},
      {"!OPEN\u2192X", {{"!OPEN", "X"}}},
      {"\u2192X", {}},
      {"!", {{"!", ""}}},
      {"a!b", {{"A", "B"}}},
      {"due-in\u21921m due_in\u21922m", {{"DUE-IN", "1M"}, {"DUE_IN", "2M"}}},
      {"x\u2192\u2192y", {{"X", "\u2192Y"}}},
      {"k.v k,w", {{"K", "V"}}},
      {"AFTER\u21921H30M JITTER\u21920S",
       {{"AFTER", "1H30M"}, {"JITTER", "0S"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, PairList(c.in)) << c.in;
}

// "first\n: second" is the layout the encoder writes; trimming removes the newline before the
// colon and the space after it. Empty pieces vanish, so ":" gives an empty list.
TEST_F(DecodeTest, StringList) {
  struct Case {
    std::string in;
    List want;
  } cases[] = {
      {"", {}},
      {"a : b :: c", {"a", "b", "c"}},
      {":", {}},
      {"one line", {"one line"}},
      {"first\n: second", {"first", "second"}},
      {"  spaced words  :  more  ", {"spaced words", "more"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, StringList(c.in)) << c.in;
}

// White space inside a key is removed, as in "take out" to "TAKEOUT", while the text keeps its
// inner spaces and its case.
TEST_F(DecodeTest, KeyedStringList) {
  struct Case {
    std::string in;
    Map want;
  } cases[] = {
      {"", {}},
      {"GET\u2192You cannot. : DROP\u2192No!",
       {{"GET", "You cannot."}, {"DROP", "No!"}}},
      {"get=first : GET=second", {{"GET", "first"}}},
      {"\u2192no key : ok", {{"OK", ""}}},
      {"!open\u2192x", {{"", ""}}},  // "!" is the separator: empty key
      {"take out\u2192Not now.", {{"TAKEOUT", "Not now."}}},
      {"a\u2192b\u2192c", {{"A", "b\u2192c"}}},
  };
  // A row may list an empty key to mark a piece that is dropped. Such entries are erased before
  // the comparison, so "!open→x" really expects an empty map; c is not const because of this.
  for (Case& c : cases) {
    std::erase_if(c.want, [](const auto& p) { return p.first.empty(); });
    EXPECT_EQ(c.want, KeyedStringList(c.in)) << c.in;
  }
}

// The rows sit on both sides of the half second: 500ms gives 1s and 1499999999ns also gives 1s,
// while 2500000us, which is 2.5s, gives 3s. Negative halves move away from zero, so -1.5s gives
// -2s. Either side of the decimal point may be empty, but not both.
TEST_F(DecodeTest, DurationRoundsToWholeSeconds) {
  struct Case {
    std::string in;
    std::chrono::nanoseconds want;
  } cases[] = {
      {"1H 30M", 5400s},   {"1h30m", 5400s},     {"90s", 90s},
      {"1.5h", 5400s},     {"2h45m", 9900s},     {"0", 0s},
      {"400ms", 0s},       {"500ms", 1s},        {"1.5s", 2s},
      {"-1.5s", -2s},      {"-90S", -90s},       {"+1m", 60s},
      {"1m30.25s", 90s},   {"2500000us", 3s},    {"1499999999ns", 1s},
      {"1500\u00B5s", 0s}, {"1h\t0m 5s", 3605s}, {".5s", 1s},
      {"5.s", 5s},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Duration(c.in)) << c.in;
  EXPECT_THAT(lines_, IsEmpty());
}

// Rows cover missing digits, missing or unknown units, and range: 3000000h is about 1.08e19 ns,
// above the 64-bit limit of about 9.22e18. The last row checks that the quote mark in the input is
// escaped in the log.
TEST_F(DecodeTest, InvalidDurationIsLoggedAsZero) {
  struct Case {
    std::string in, line;
  } cases[] = {
      {"", R"(Duration field has invalid value "", using default: 0s)"},
      {"ten", R"(Duration field has invalid value "ten", using default: 0s)"},
      {"10", R"(Duration field has invalid value "10", using default: 0s)"},
      {"1d", R"(Duration field has invalid value "1d", using default: 0s)"},
      {"-", R"(Duration field has invalid value "-", using default: 0s)"},
      {".s", R"(Duration field has invalid value ".s", using default: 0s)"},
      {"3000000h",
       R"(Duration field has invalid value "3000000h", using default: 0s)"},
      {"1h\"", R"(Duration field has invalid value "1h\"", using default: 0s)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0s, Duration(c.in)) << c.in;
    EXPECT_EQ(c.line + "\n", OnlyLine()) << c.in;
  }
}

// All rows name one instant: 20:04:05 at +0200 loses two hours, 16:34:05 at -0130 gains ninety
// minutes, and 21:04:05 at GMT+3 loses three hours, each giving 18:04:05 UTC.
TEST_F(DecodeTest, DateTimeAcceptsNumericAndNamedZones) {
  using std::chrono::sys_days;
  const auto want = sys_days{std::chrono::year{2021} / 6 / 1} + 18h + 4min + 5s;
  for (std::string in : {
           "Tue, 01 Jun 2021 18:04:05 +0000",
           "Tue, 01 Jun 2021 20:04:05 +0200",
           "Tue, 01 Jun 2021 16:34:05 -0130",
           "  Tue, 01 Jun 2021 18:04:05 UTC\n",
           "Tue, 01 Jun 2021 18:04:05 GMT",
           "Tue, 01 Jun 2021 21:04:05 GMT+3",
           "tue, 01 jun 2021 18:04:05 +0000",
           "Tue, 01 Jun 2021 18:04:05.999 +0000",
       }) {
    EXPECT_EQ(want, DateTime(in)) << in;
  }
  EXPECT_THAT(lines_, IsEmpty());
}

// The fallback is the current time, which cannot be written in the table, so the result is checked
// to lie between two readings of the clock taken around the call.
TEST_F(DecodeTest, InvalidDateTimeIsLoggedAsNow) {
  for (std::string in : {
           "",
           "yesterday",
           "Tue, 1 Jun 2021 18:04:05 +0000",
           "Tue, 31 Jun 2021 18:04:05 +0000",
           "Tue, 01 Jun 2021 24:04:05 +0000",
           "Tue, 01 Jun 2021 18:04:05",
           "Tue, 01 Jun 2021 18:04:05 +00",
           "2021-06-01T18:04:05Z",
       }) {
    // Floored because DateTime floors too: called at 12:00:00.7 it may return 12:00:00, which is
    // earlier than an unrounded reading taken beforehand.
    const auto before = std::chrono::floor<std::chrono::seconds>(
        std::chrono::system_clock::now());
    const auto got = DateTime(in);
    const auto after = std::chrono::system_clock::now();
    EXPECT_LE(before, got) << in;
    EXPECT_GE(after, got) << in;
    ASSERT_EQ(1u, lines_.size()) << in;
    // MatchesRegex must match the whole line, so this checks the shape of the logged time without
    // knowing its value. OnlyLine also clears the capture, which the count check of the next row
    // relies on.
    EXPECT_THAT(OnlyLine(),
                ::testing::MatchesRegex(
                    "DateTime field has invalid value \".*\", using default: "
                    "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                    "\\+0000 UTC\n"))
        << in;
  }
}

// Blank input is true and, like every other row here, must log nothing.
TEST_F(DecodeTest, Boolean) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"", true},       {"  ", true},     {"1", true},      {"t", true},
      {"T", true},      {"TRUE", true},   {"true", true},   {"True", true},
      {" true ", true}, {"0", false},     {"f", false},     {"F", false},
      {"FALSE", false}, {"false", false}, {"False", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Boolean(c.in)) << c.in;
  EXPECT_THAT(lines_, IsEmpty());
}

// The accepted words are compared exactly, so the mixed case "tRUE" is refused. The expected lines
// show the trimmed text, without the spaces or tab of the input.
TEST_F(DecodeTest, InvalidBooleanIsLoggedAsFalse) {
  struct Case {
    std::string in, line;
  } cases[] = {
      {"yes", R"(Boolean field has invalid value "yes", using default: false)"},
      {" tRUE ",
       R"(Boolean field has invalid value "tRUE", using default: false)"},
      {"on\t", R"(Boolean field has invalid value "on", using default: false)"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Boolean(c.in)) << c.in;
    EXPECT_EQ(c.line + "\n", OnlyLine()) << c.in;
  }
}

// Both 64-bit limits are ordinary values here: they must parse without a warning.
TEST_F(DecodeTest, Integer) {
  struct Case {
    std::string in;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Integer(c.in)) << c.in;
  EXPECT_THAT(lines_, IsEmpty());
}

// Two kinds of failure share one log text: bad syntax gives 0, while well-formed digits out of
// range give the nearest limit. Surrounding white space counts as bad syntax, since Integer does
// not trim.
TEST_F(DecodeTest, InvalidIntegerIsLoggedWithItsDefault) {
  struct Case {
    std::string in;
    std::int64_t want;
    std::string line;
  } cases[] = {
      {" 5", 0, R"(Integer field has invalid value " 5", using default: 0)"},
      {"5 ", 0, R"(Integer field has invalid value "5 ", using default: 0)"},
      {"", 0, R"(Integer field has invalid value "", using default: 0)"},
      {"-", 0, R"(Integer field has invalid value "-", using default: 0)"},
      {"+-5", 0, R"(Integer field has invalid value "+-5", using default: 0)"},
      {"0x10", 0,
       R"(Integer field has invalid value "0x10", using default: 0)"},
      {"1_000", 0,
       R"(Integer field has invalid value "1_000", using default: 0)"},
      {"9223372036854775808", std::numeric_limits<std::int64_t>::max(),
       R"(Integer field has invalid value "9223372036854775808", using default: 9223372036854775807)"},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min(),
       R"(Integer field has invalid value "-99999999999999999999", using default: -9223372036854775808)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Integer(c.in)) << c.in;
    EXPECT_EQ(c.line + "\n", OnlyLine()) << c.in;
  }
}

// Trimming covers the no-break space U+00A0 and the em space U+2003, and leaves the two inner
// spaces alone.
TEST_F(DecodeTest, StringTrimsUnicodeWhiteSpace) {
  EXPECT_EQ("a  b", String(" \t a  b \u00A0\n"));
  EXPECT_EQ("", String(" \u2003 "));
}

TEST(Separator, IsAnythingButLettersDigitsSpaceHyphenAndUnderscore) {
  // U+FFFD stands for undecodable input, so a malformed byte acts as a separator. The cast to an
  // integer is needed because a char32_t cannot be written to a narrow stream in C++20.
  for (char32_t r : {U':', U'=', U'\u2192', U'!', U'.', U',', U'+', U'\uFFFD'})
    EXPECT_TRUE(IsSeparator(r)) << static_cast<std::uint32_t>(r);
  // Letters and digits of other scripts count too: U+0663 is an Arabic-Indic digit and U+4E2D a
  // Chinese character.
  for (char32_t r : {U'a', U'Z', U'0', U'9', U'-', U'_', U' ', U'\u00E9',
                     U'\u0663', U'\u4E2D', U'\u3000'})
    EXPECT_FALSE(IsSeparator(r)) << static_cast<std::uint32_t>(r);
}

// In "é→x" the accented letter takes two bytes and the arrow three, hence (2, 3). The lone 0xFF
// byte is a separator of size 1.
TEST(Separator, IndexSeparatorGivesBytePositionAndSize) {
  struct Case {
    std::string in;
    std::size_t at, size;
  } cases[] = {
      {"", 0, 0},        {"abc", 3, 0},
      {"ab:c", 2, 1},    {"\u00E9\u2192x", 2, 3},
      {"a-b_c=d", 5, 1}, {"x\xFFy", 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::make_pair(c.at, c.size), indexSeparator(c.in)) << c.in;
}

}  // namespace
}  // namespace tarnvel::decode
