/*
 * Checks the saturating arithmetic and the clamping of creation times at and just past their
 * limits. The date test swaps in a log sink that collects lines, so each case can check both the
 * returned number and whether a warning was logged.
 */
#include "core/bounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.h"
#include "recordjar/decode/datetime.h"

namespace tarnvel::core {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Saturating, SumsAndDifferencesStopAtTheLimits) {
  // Some rows reach a limit without overflowing: -1 - kMin is exactly kMax, whereas 0 - kMin is
  // one too large and saturates there.
  struct Case {
    int64_t a, b, sum, difference;
  } cases[] = {
      {2, 3, 5, -1},          {kMax, 1, kMax, kMax - 1},
      {kMax, kMax, kMax, 0},  {kMin, -1, kMin, kMin + 1},
      {kMin, kMin, kMin, 0},  {kMin, 1, kMin + 1, kMin},
      {0, kMin, kMin, kMax},  {-1, kMin, kMin, kMax},
      {kMax, kMin, -1, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sum, SaturatingAdd(c.a, c.b)) << c.a << " + " << c.b;
    EXPECT_EQ(c.difference, SaturatingSub(c.a, c.b)) << c.a << " - " << c.b;
  }
}

TEST(CreatedNanos, DatesOutsideWhatNanosecondsHoldAreClampedAndNamed) {
  std::vector<std::string> lines;
  log::SetSink([&lines](std::string_view line) { lines.emplace_back(line); });
  // The rows 23:47:16 and 23:47:17 straddle the upper end: both return the same nanoseconds, but
  // only the later one is reported as clamped.
  struct Case {
    std::string date;
    int64_t nanos;
    bool clamped;
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 +0000", 0, false},
      {"Tue, 01 Jun 2021 18:04:05 +0000", 1622570645'000'000'000, false},
      {"Fri, 11 Apr 2262 23:47:16 +0000", 9223372036'000'000'000, false},
      {"Fri, 11 Apr 2262 23:47:17 +0000", 9223372036'000'000'000, true},
      {"Fri, 31 Dec 9999 23:59:59 +0000", 9223372036'000'000'000, true},
      {"Wed, 31 Dec 1969 23:59:59 +0000", 0, true},
      {"Sat, 01 Jan 0000 00:00:00 +0000", 0, true},
  };
  for (const Case& c : cases) {
    // Emptied per case, so that a warning from an earlier date cannot count for this one.
    lines.clear();
    auto date = decode::parseRFC1123(c.date, decode::ZoneForm::kNumeric);
    ASSERT_TRUE(date) << c.date;
    EXPECT_EQ(c.nanos, CreatedNanos(*date, "players/k.trj")) << c.date;
    if (!c.clamped) {
      EXPECT_THAT(lines, ::testing::IsEmpty()) << c.date;
      continue;
    }
    // Stops the test before lines[0] is read when nothing was logged.
    ASSERT_EQ(1u, lines.size()) << c.date;
    // The match ends at "using "; the replacement date is covered by the nanoseconds compared
    // above.
    EXPECT_THAT(lines[0],
                ::testing::HasSubstr(
                    "load warning, players/k.trj, record header, field "
                    "CREATED: " +
                    c.date +
                    " is out of range Thu, 01 Jan 1970 00:00:00 +0000 to Fri, "
                    "11 Apr 2262 23:47:16 +0000, using "))
        << c.date;
  }
  log::SetSink(nullptr);
}

}  // namespace
}  // namespace tarnvel::core
