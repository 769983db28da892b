/*
 * Tests the rendered text of small local registries, then the parser for /proc stat lines. The
 * metrics are locals, so exact values can be expected, unlike with shared globals.
 */
#include "metrics/exposition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "metrics/process.h"
#include "metrics/registry.h"

namespace tarnvel::metrics {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

TEST(Expose, CountersAndGaugesWithTheirLabels) {
  Registry r;
  Counter logins;
  Gauge pending, playing;
  logins.Add(3);
  pending.Add(2);
  playing.Add(5);
  playing.Sub();
  r.Add("logins_total", "Logins.", logins);
  // The help holds one real backslash and one real line feed; the output must show two
  // backslashes, and a backslash followed by n.
  r.Add("conns", "Open\\now\nby kind.", pending, "stage=\"pending\"");
  // The same name joins the existing family, so no second header appears and this help is dropped.
  r.Add("conns", "ignored: the family has its help", playing,
        "stage=\"playing\"");
  EXPECT_EQ(
      "# HELP logins_total Logins.\n"
      "# TYPE logins_total counter\n"
      "logins_total 3\n"
      "# HELP conns Open\\\\now\\nby kind.\n"
      "# TYPE conns gauge\n"
      "conns{stage=\"pending\"} 2\n"
      "conns{stage=\"playing\"} 4\n",
      Expose(r));
}

TEST(Expose, HistogramBucketsAreCumulativeAndEndInInf) {
  Registry r;
  Histogram h;
  h.Observe(3us);  // into the 5e-05 bucket
  h.Observe(2ms);  // 0.005
  h.Observe(2ms);
  h.Observe(60s);  // beyond the last bound
  r.Add("held_seconds", "Held.", h);
  const std::string text = Expose(r);
  EXPECT_THAT(text, HasSubstr("# TYPE held_seconds histogram\n"));
  // 3 µs is 0.000003 s, within the first bound, so it counts in this bucket and all later ones.
  EXPECT_THAT(text, HasSubstr("held_seconds_bucket{le=\"1e-05\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("held_seconds_bucket{le=\"0.001\"} 1\n"));
  // Both 2 ms observations pass 0.001 and land here: 1 + 2 = 3.
  EXPECT_THAT(text, HasSubstr("held_seconds_bucket{le=\"0.005\"} 3\n"));
  // 60 s exceeds the last bound, so it shows only in +Inf and the count.
  EXPECT_THAT(text, HasSubstr("held_seconds_bucket{le=\"10\"} 3\n"));
  EXPECT_THAT(text, HasSubstr("held_seconds_bucket{le=\"+Inf\"} 4\n"));
  // 0.000003 + 0.002 + 0.002 + 60 seconds.
  EXPECT_THAT(text, HasSubstr("held_seconds_sum 60.004003\n"));
  EXPECT_THAT(text, HasSubstr("held_seconds_count 4\n"));
}

TEST(Expose, SampledValuesAreReadAtEachScrape) {
  Registry r;
  double players = 1;
  // Captures players by reference, so the assignment below reaches the next scrape without
  // registering again.
  r.AddSampled("players", "Players.", Kind::kGauge, [&] { return players; });
  EXPECT_THAT(Expose(r), HasSubstr("players 1\n"));
  players = 12;
  EXPECT_THAT(Expose(r), HasSubstr("players 12\n"));
}

TEST(ParseProcStat, CommandNamesWithSpacesAndParentheses) {
  // pid (comm) state ppid ... utime(14) stime(15) ... starttime(22)
  // vsize(23) rss(24)
  const std::string stat =
      "4242 (a (b) c) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 "
      "3 0 1000 123456789 300 18446744073709551615\n";
  // With 100 ticks a second, utime 250 and stime 150 give 4 s of CPU, and start 1000 is 10 s after
  // boot. The -1 earlier in the line does no harm, as that field is not read.
  auto s = ParseProcStat(stat, 100, 4096, 1'700'000'000);
  ASSERT_TRUE(s.has_value());
  EXPECT_DOUBLE_EQ(4.0, s->cpuSeconds);
  EXPECT_DOUBLE_EQ(300.0 * 4096, s->residentBytes);
  EXPECT_DOUBLE_EQ(123456789, s->virtualBytes);
  EXPECT_DOUBLE_EQ(1'700'000'010, s->startTimeSeconds);
  // Only three fields follow the name, so field 14 is missing; the next text has no parenthesis at
  // all.
  EXPECT_FALSE(ParseProcStat("4242 (short) S 1 2", 100, 4096, 0).has_value());
  EXPECT_FALSE(ParseProcStat("garbage", 100, 4096, 0).has_value());
}

}  // namespace
}  // namespace tarnvel::metrics
