/*
 * Runs one table of instants through the date-time functions in both directions: out to each of
 * the two text forms, then from the RFC 1123 text back to the same instant, so a mistake shared by
 * writer and reader still shows against the literal strings.
 */
#include "recordjar/decode/datetime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tarnvel::decode {
namespace {

using namespace std::chrono;

// rfc1123 serves twice, as the expected output and as the parser's input; plain is compared as
// output and also labels a failing row.
struct Case {
  sys_seconds t;
  std::string rfc1123;
  std::string plain;
};

// Instants from year 1 to 9999, about the epoch, and a leap day.
const Case kCases[] = {
    {sys_days{1970y / January / 1}, "Thu, 01 Jan 1970 00:00:00 +0000",
     "1970-01-01 00:00:00 +0000 UTC"},
    {sys_days{1970y / January / 1} - 1s, "Wed, 31 Dec 1969 23:59:59 +0000",
     "1969-12-31 23:59:59 +0000 UTC"},
    {sys_days{2021y / June / 1} + 18h + 4min + 5s,
     "Tue, 01 Jun 2021 18:04:05 +0000", "2021-06-01 18:04:05 +0000 UTC"},
    {sys_days{2024y / February / 29} + 23h + 59min + 59s,
     "Thu, 29 Feb 2024 23:59:59 +0000", "2024-02-29 23:59:59 +0000 UTC"},
    {sys_days{2038y / January / 19} + 3h + 14min + 8s,
     "Tue, 19 Jan 2038 03:14:08 +0000", "2038-01-19 03:14:08 +0000 UTC"},
    {sys_days{year{1} / January / 1}, "Mon, 01 Jan 0001 00:00:00 +0000",
     "0001-01-01 00:00:00 +0000 UTC"},
    {sys_days{year{999} / December / 31} + 12h,
     "Tue, 31 Dec 0999 12:00:00 +0000", "0999-12-31 12:00:00 +0000 UTC"},
    {sys_days{year{9999} / December / 31} + 23h + 59min + 59s,
     "Fri, 31 Dec 9999 23:59:59 +0000", "9999-12-31 23:59:59 +0000 UTC"},
};

TEST(DateTime, FormatsInUtcWithFourDigitYears) {
  for (const Case& c : kCases) {
    EXPECT_EQ(c.rfc1123, formatRFC1123(c.t)) << c.plain;
    EXPECT_EQ(c.plain, formatDefault(c.t)) << c.plain;
  }
}

// The parser returns an optional, and an empty optional compares unequal to any instant, so a
// rejected string fails here without being dereferenced.
TEST(DateTime, WrittenFormReadsBack) {
  for (const Case& c : kCases) {
    EXPECT_EQ(c.t, parseRFC1123(c.rfc1123, ZoneForm::kNumeric)) << c.rfc1123;
  }
}

}  // namespace
}  // namespace tarnvel::decode
