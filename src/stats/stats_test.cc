/*
 * Tests the statistics from the pure functions up to the running task. Line and NextTick get fixed
 * values, so those tests depend on no clock; store runs against real mailboxes, and Start on a
 * local io_context that is run for a short time while the log is captured.
 */
#include "stats/stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "log/log.h"
#include "mailbox/mailbox.h"

namespace tarnvel::stats {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Collects log lines in lines_ through a sink that holds this, so TearDown must remove the sink
// before the fixture dies. It also restores the default settings, which are shared by the process
// and would otherwise carry over into the next test.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    log::SetSink(nullptr);
    Config(Settings{});
  }
  std::vector<std::string> lines_;
};

TEST(StatsLine, UnchangedFiguresPrintPlusZeroInFixedColumns) {
  // The same sample serves as both ends of the interval. The A column shows just the change, so
  // 5000 bytes print as 0, while the other columns show current values.
  Sample s{.allocs = 5000,
           .objects = 120,
           .Mbox = 0,
           .maxMbox = 0,
           .Thing = 7,
           .Event = 3};
  EXPECT_EQ(
      "A[        0] O[      120      +0] T[        7     +0] "
      "E[        3     +0] P[      0       0]",
      Line(s, s));
}

TEST(StatsLine, ChangesCarryTheirSign) {
  Sample prev{.allocs = 1000,
              .objects = 50,
              .Mbox = 2,
              .maxMbox = 2,
              .Thing = 10,
              .Event = 4};
  // 4096 - 1000 gives 3096 in the A column, without a sign; O shows the current 40 and then 40 -
  // 50 as -10.
  Sample next{.allocs = 4096,
              .objects = 40,
              .Mbox = 3,
              .maxMbox = 3,
              .Thing = 12,
              .Event = 1};
  EXPECT_EQ(
      "A[     3096] O[       40     -10] T[       12     +2] "
      "E[        1     -3] P[      3       3]",
      Line(prev, next));
}

TEST(StatsNextTick, KeepsTheScheduleAndDropsMissedTicks) {
  using std::chrono::milliseconds;
  // Any fixed point will do as the origin, since NextTick works on differences.
  const std::chrono::steady_clock::time_point t0{};
  struct Case {
    int lastMs, nowMs, wantMs;
  } cases[] = {
      {0, 3, 10},    // on time: one rate after the last tick
      {0, 10, 10},   // exactly due
      {10, 19, 20},  // woke late but the next tick is still ahead
      {0, 25, 30},   // one tick missed: skip it, stay on the schedule
      {0, 47, 50},   // several missed
      {0, 50, 50},   // a tick of the schedule falls exactly now
  };
  for (const Case& c : cases) {
    auto got = NextTick(t0 + milliseconds(c.lastMs), t0 + milliseconds(c.nowMs),
                        milliseconds(10));
    EXPECT_EQ(t0 + milliseconds(c.wantMs), got)
        << "last " << c.lastMs << " now " << c.nowMs;
  }
}

TEST_F(StatsTest, PlayersColumnKeepsTheMaximumAcrossSamples) {
  // The mailbox registry is shared, so the exact counts below need it to hold no other mailboxes;
  // the last Delete takes out the one still left.
  std::vector<std::shared_ptr<mailbox::Queue>> boxes;
  for (const char* uid : {"#UID-S1", "#UID-S2", "#UID-S3"}) {
    boxes.push_back(mailbox::Add(uid));
  }
  Sample first;
  store(first);
  EXPECT_EQ(3, first.Mbox);
  EXPECT_EQ(3, first.maxMbox);

  mailbox::Delete("#UID-S2");
  mailbox::Delete("#UID-S3");
  Sample second;
  // Does by hand what collect does between two samples.
  second.maxMbox = first.maxMbox;
  store(second);
  EXPECT_EQ(1, second.Mbox);
  EXPECT_EQ(3, second.maxMbox);
  EXPECT_THAT(Line(first, second), EndsWith("P[      1       3]"));
  mailbox::Delete("#UID-S1");
}

TEST_F(StatsTest, RateZeroDisablesCollection) {
  Config(Settings{.rate = std::chrono::nanoseconds::zero(), .gc = false});
  asio::io_context io;
  Start(io.get_executor());
  // Start has returned without spawning the task, so io has nothing to run.
  io.run_for(std::chrono::milliseconds(50));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_THAT(lines_[0], HasSubstr("Statistics collection disabled"));
}

TEST_F(StatsTest, WritesOneLinePerTickAfterTheStartLine) {
  // With gc on, each sample also goes through ReclaimMemory.
  Config(Settings{.rate = std::chrono::milliseconds(20), .gc = true});
  // Destroyed at the end of the test body, before TearDown, together with the task still suspended
  // on its timer.
  asio::io_context io;
  Start(io.get_executor());
  io.run_for(std::chrono::milliseconds(110));
  // Ticks fall due at 20, 40, 60, 80 and 100 ms, but a busy machine may drop some, so the start
  // line and two more are enough.
  ASSERT_GE(lines_.size(), 3u);
  EXPECT_THAT(lines_[0], HasSubstr("Started logging statistics, frequency: "
                                   "20ms, GC: true"));
  for (size_t i = 1; i < lines_.size(); ++i) {
    EXPECT_THAT(lines_[i], HasSubstr("] T[")) << lines_[i];
    EXPECT_THAT(lines_[i], HasSubstr(" P[")) << lines_[i];
  }
}

}  // namespace
}  // namespace tarnvel::stats
