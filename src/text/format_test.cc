/*
 * Checks the text the formatters return, with tables for Quote and FormatDuration and single calls
 * for the rest. The weight lies on edges: malformed UTF-8, the points where a duration changes
 * unit, the extremes of int64_t, and widths that are too small or negative. The table loops add
 * the input to a failure message, so that the failing row can be found.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace tarnvel::text {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Malformed input must come out byte by byte as \x escapes, while a well-formed U+FFFD stays as it
// is, so validity has to come from the decoder's flag and not from the replacement value.
TEST(Quote, EscapesLikeDoubleQuotedText) {
  struct Case {
    // A std::string built with an explicit length can hold the NUL row, which a plain literal
    // would cut short at the zero byte.
    std::string in;
    std::string want;
  } const cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"del\x7f", R"("del\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // printable: kept
      {"\xe2\x90\xa0", "\"\xe2\x90\xa0\""},          // a symbol: kept
      {"\xc2\x85", R"("\u0085")"},                   // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},               // format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // language tag
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji: kept
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                        // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // beyond U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // a real U+FFFD is kept
  };
  for (const auto& c : cases) {
    // The label goes through Quote as well, so control characters of a failing row are printed as
    // escapes.
    EXPECT_EQ(c.want, Quote(c.in)) << "input bytes: " << Quote(c.in);
  }
}

// Rows sit on both sides of unit changes, such as 999 and 1000 ns, or 999'999'999 ns and 1 s. The
// minimum of int64_t has no positive counterpart, so its row exercises the unsigned negation.
TEST(FormatDuration, WritesLargestUnitFirst) {
  struct Case {
    nanoseconds in;
    std::string want;
  } const cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(12), "12ns"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1'000), "1\xc2\xb5s"},
      {nanoseconds(1'500), "1.5\xc2\xb5s"},
      {nanoseconds(1'001), "1.001\xc2\xb5s"},
      {milliseconds(250), "250ms"},
      {nanoseconds(1'234'567), "1.234567ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {seconds(1), "1s"},
      {milliseconds(2500), "2.5s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {seconds(10), "10s"},
      {seconds(60), "1m0s"},
      {seconds(90), "1m30s"},
      {milliseconds(90'250), "1m30.25s"},
      {minutes(4) + milliseconds(59'998), "4m59.998s"},
      {minutes(10), "10m0s"},
      {hours(1), "1h0m0s"},
      {hours(1) + seconds(5), "1h0m5s"},
      {hours(1) + minutes(30), "1h30m0s"},
      {hours(100), "100h0m0s"},
      {-milliseconds(1500), "-1.5s"},
      {-milliseconds(250), "-250ms"},
      {-nanoseconds(1), "-1ns"},
      {-hours(2), "-2h0m0s"},
      {nanoseconds(std::numeric_limits<int64_t>::max()),
       "2562047h47m16.854775807s"},
      {nanoseconds(std::numeric_limits<int64_t>::min()),
       "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, FormatDuration(c.in)) << "input ns: " << c.in.count();
  }
}

TEST(Binary, PadsWithZerosAndNeverTruncates) {
  EXPECT_EQ("00000000000000000000000000000000", Binary(0, 32));
  EXPECT_EQ("00000000000000000000000000000101", Binary(5, 32));
  EXPECT_EQ("00000101", Binary(5, 8));
  EXPECT_EQ("101", Binary(5, 0));
  // Width 0 still gives one digit for zero.
  EXPECT_EQ("0", Binary(0, 0));
  EXPECT_EQ("11111111111111111111111111111111", Binary(0xFFFFFFFFu, 32));
  // Bit 32 needs 33 digits, one more than the width asks for.
  EXPECT_EQ("100000000000000000000000000000000", Binary(1ull << 32, 32));
  EXPECT_EQ(std::string(64, '1'), Binary(~0ull, 32));
}

TEST(Signed, AlwaysShowsTheSign) {
  EXPECT_EQ("     +0", Signed(0, 7));
  EXPECT_EQ("    +12", Signed(12, 7));
  EXPECT_EQ("   -345", Signed(-345, 7));
  // The sign counts towards the width, so these 8 characters exceed 6 and get no padding.
  EXPECT_EQ("+1234567", Signed(1234567, 6));
  EXPECT_EQ("-9223372036854775808",
            Signed(std::numeric_limits<int64_t>::min(), 6));
  EXPECT_EQ("+5", Signed(5, 0));
}

TEST(Padded, RightAlignsWithSpaces) {
  EXPECT_EQ("        0", Padded(0, 9));
  EXPECT_EQ("     1024", Padded(1024, 9));
  EXPECT_EQ("       -1", Padded(-1, 9));
  EXPECT_EQ(" 7", Padded(7, 2));
  EXPECT_EQ("123", Padded(123, 2));
  // A negative width acts like 0.
  EXPECT_EQ("5", Padded(5, -3));
}

TEST(Pointer, WritesHexWithPrefix) {
  EXPECT_EQ("0x0", Pointer(nullptr));
  // The made-up address is only formatted, never dereferenced.
  EXPECT_EQ("0xdeadbeef", Pointer(reinterpret_cast<const void*>(0xdeadbeef)));
  int x = 0;
  const std::string p = Pointer(&x);
  EXPECT_EQ("0x", p.substr(0, 2));
  // Base 16 lets std::stoull accept the "0x" prefix, so the whole text can be read back as the
  // address.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&x), std::stoull(p, nullptr, 16));
}

TEST(Bool, WritesTrueOrFalse) {
  EXPECT_EQ("true", Bool(true));
  EXPECT_EQ("false", Bool(false));
}

}  // namespace
}  // namespace tarnvel::text
