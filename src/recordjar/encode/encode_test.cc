/*
 * Checks the encoders that turn values into field text, first against exact strings and then by
 * passing their output through the decoders. The keyword and pair cases fix a normal form: upper
 * case, no white space inside an entry, byte order. The duration and date cases fix what becomes
 * of fractions of a second and of extreme values. The last test relies on this, as its inputs are
 * already in normal form and must come back equal.
 */
#include "recordjar/encode/encode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "recordjar/decode/decode.h"

namespace tarnvel::encode {
namespace {

using namespace std::chrono_literals;
using Map = std::map<std::string, std::string>;
using List = std::vector<std::string>;
constexpr char32_t kArrow = U'\u2192';

TEST(Encode, Keyword) {
  EXPECT_EQ("REDBALL", Keyword(" red  Ball "));
  EXPECT_EQ("", Keyword(" \t "));
}

TEST(Encode, KeywordListDropsEmptyAndRepeatedEntriesAndSorts) {
  struct Case {
    List in;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"b", "a", "B", " ", ""}, "A B"},
      {{"red ball", "+red"}, "+RED REDBALL"},
  };
  // Case is folded before repeats are dropped: "b" and "B" both become B and leave one entry. Byte
  // order puts '+' (0x2B) before 'R' (0x52).
  for (const Case& c : cases)
    EXPECT_EQ(c.want, KeywordList(c.in)) << testing::PrintToString(c.in);
}

TEST(Encode, PairList) {
  struct Case {
    Map in;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{"exit", "e"}, {"allow", ""}}, "ALLOW EXIT\u2192E"},
      {{{"hand", "2"}, {"head", "1"}}, "HAND\u21922 HEAD\u21921"},
      {{{" ", "x"}, {"due in", "1h30m"}}, "DUEIN\u21921H30M"},
      // Sorted as written, so the delimiter takes part in the order.
      {{{"a", "x"}, {"a!", ""}}, "A! A\u2192X"},
  };
  // An empty value leaves the delimiter out, and a blank key drops its whole pair. "A!" comes
  // before "A→X" because '!' is 0x21 and the arrow's first UTF-8 byte is 0xE2; sorting by key
  // alone would put A first.
  for (const Case& c : cases)
    EXPECT_EQ(c.want, PairList(c.in, kArrow)) << testing::PrintToString(c.in);
  EXPECT_EQ("E:L2 W:L1", PairList({{"w", "l1"}, {"e", "l2"}}, U':'));
}

TEST(Encode, StringList) {
  EXPECT_EQ("a\n: b", StringList({"a", "b"}));
  EXPECT_EQ("", StringList({}));
  EXPECT_EQ("one", StringList({"  one  "}));
}

TEST(Encode, KeyedStringListLeavesOutEmptyKeys) {
  EXPECT_EQ(
      "DROP\u2192No!\n: GET\u2192You cannot.",
      KeyedStringList({{"get", " You cannot. "}, {"Drop", "No!"}}, kArrow));
  EXPECT_EQ("OPEN", KeyedStringList({{"open", "  "}, {"  ", "lost"}}, kArrow));
  EXPECT_EQ("", KeyedStringList({}, kArrow));
}

TEST(Encode, DurationIsCompact) {
  struct Case {
    std::chrono::nanoseconds in;
    std::string want;
  } cases[] = {
      {3600s, "1h"},    {5400s, "1h30m"}, {3605s, "1h5s"},  {90s, "1m30s"},
      {120s, "2m"},     {45s, "45s"},     {0s, "0s"},       {61s, "1m1s"},
      {36000s, "10h"},  {3610s, "1h10s"}, {4200s, "1h10m"}, {-3600s, "-1h"},
      {-90s, "-1m30s"}, {1500ms, "2s"},   {400ms, "0s"},    {-1500ms, "-2s"},
      {600s, "10m"},    {3660s, "1h1m"},
  };
  // Halves round away from zero, so 1500ms gives 2s and -1500ms gives -2s. Zero units are left
  // out, as in 3605s = 1h5s, but a zero duration still needs its 0s.
  for (const Case& c : cases)
    EXPECT_EQ(c.want, Duration(c.in)) << c.in.count() << "ns";
}

TEST(Encode, DurationExtremesStayWholeSeconds) {
  const auto max = std::chrono::nanoseconds::max();
  // The limit is about 9223372036.85 s, and 2562047 * 3600 + 47 * 60 + 16 = 9223372036. The
  // fraction does not round up here: 9223372037 s would no longer fit in 64-bit nanoseconds.
  EXPECT_EQ("2562047h47m16s", Duration(max));
  EXPECT_EQ("-2562047h47m16s", Duration(std::chrono::nanoseconds::min()));
}

TEST(Encode, DateTimeIsUtcWithNumericZone) {
  using std::chrono::sys_days;
  const auto t = sys_days{std::chrono::year{2021} / 6 / 1} + 18h + 4min + 5s;
  EXPECT_EQ("Tue, 01 Jun 2021 18:04:05 +0000", DateTime(t));
  // A fraction is cut off here, not rounded as in Duration.
  EXPECT_EQ("Tue, 01 Jun 2021 18:04:05 +0000", DateTime(t + 999ms));
  EXPECT_EQ("Tue, 01 Jun 2021 18:04:05 +0000",
            DateTime(decode::DateTime("Tue, 01 Jun 2021 20:04:05 +0200")));
  EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 +0000",
            DateTime(std::chrono::system_clock::time_point{}));
  // One second before the epoch belongs to the previous day, so the split into day and time of day
  // has to round down.
  EXPECT_EQ("Wed, 31 Dec 1969 23:59:59 +0000",
            DateTime(std::chrono::system_clock::time_point{} - 1s));
  EXPECT_EQ("Tue, 29 Feb 2000 12:00:00 +0000",
            DateTime(sys_days{std::chrono::year{2000} / 2 / 29} + 12h));
}

TEST(Encode, ScalarForms) {
  EXPECT_EQ("TRUE", Boolean(true));
  EXPECT_EQ("FALSE", Boolean(false));
  EXPECT_EQ("-42", Integer(-42));
  EXPECT_EQ("-9223372036854775808",
            Integer(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ("a b", String("\t a b \n"));
}

// Every encoded value decodes to what was encoded (after the encoder's own
// normalisation), so files written by the server read back unchanged.
TEST(Encode, DecodersReadEncodedValuesBack) {
  using std::chrono::sys_days;
  const std::chrono::nanoseconds durations[] = {
      0ns, 1s, 59s, 3600s, 3605s, 5400s, -90s, 86400s * 400};
  for (std::chrono::nanoseconds d : durations) {
    EXPECT_EQ(d, decode::Duration(Duration(d))) << d.count();
    // Keyword turns 1h30m into 1H30M, so the decoder has to accept upper-case units too.
    EXPECT_EQ(d, decode::Duration(Keyword(Duration(d)))) << d.count();
  }
  // The last time is 2^31 seconds after the epoch, one more than a signed 32-bit count can hold.
  const std::chrono::sys_seconds times[] = {
      sys_days{std::chrono::year{2021} / 6 / 1} + 18h + 4min + 5s,
      sys_days{std::chrono::year{1999} / 12 / 31} + 23h + 59min,
      sys_days{std::chrono::year{2038} / 1 / 19} + 3h + 14min + 8s};
  for (std::chrono::sys_seconds t : times) {
    EXPECT_EQ(t, decode::DateTime(DateTime(t))) << DateTime(t);
  }
  for (std::int64_t i : {std::int64_t{0}, std::int64_t{-7},
                         std::numeric_limits<std::int64_t>::max()})
    EXPECT_EQ(i, decode::Integer(Integer(i)));
  EXPECT_TRUE(decode::Boolean(Boolean(true)));
  EXPECT_FALSE(decode::Boolean(Boolean(false)));

  const Map pairs = {{"AFTER", "1H30M"}, {"!OPEN", "X"}, {"HEAD", ""}};
  EXPECT_EQ(pairs, decode::PairList(PairList(pairs, kArrow)));
  const Map keyed = {{"GET", "You cannot."}, {"DROP", "No! Never."}};
  EXPECT_EQ(keyed, decode::KeyedStringList(KeyedStringList(keyed, kArrow)));
  const List strings = {"first line", "second, with comma", "third"};
  EXPECT_EQ(strings, decode::StringList(StringList(strings)));
  // Already sorted and free of repeats; otherwise the list would come back shorter or in another
  // order.
  const List keywords = {"+RED", "BALL", "RED:BALL"};
  EXPECT_EQ(keywords, decode::KeywordList(KeywordList(keywords)));
}

}  // namespace
}  // namespace tarnvel::encode
