#include "quota/quota.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "log/log.h"

namespace tarnvel::quota {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// An hour after the epoch; 01:00:00 in UTC.
const Clock::time_point kStart = Clock::time_point{} + hours(1);

class QuotaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    log::SetSink([this](std::string_view line) {
      if (line.ends_with('\n')) line.remove_suffix(1);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override { log::SetSink(nullptr); }

  void Configure(std::int64_t slots, std::chrono::nanoseconds window,
                 bool debug = false) {
    Config(Settings{slots, window, debug}, [this] { return now_; });
  }
  void At(std::chrono::nanoseconds sinceStart) {
    now_ = kStart + std::chrono::duration_cast<Clock::duration>(sinceStart);
  }
  // Attempts n connections from ip at the current time; returns how many
  // were allowed.
  int Allowed(std::string_view ip, int n = 1) {
    int allowed = 0;
    for (int i = 0; i < n; ++i) allowed += Accept(ip) ? 1 : 0;
    return allowed;
  }

  Clock::time_point now_ = kStart;
  std::vector<std::string> lines_;
};

TEST_F(QuotaTest, ThreeInOneSecondAllowedTheFourthRefused) {
  Configure(3, seconds(30));
  EXPECT_TRUE(Accept("10.0.0.1"));
  EXPECT_TRUE(Accept("10.0.0.1"));
  At(std::chrono::milliseconds(900));
  EXPECT_TRUE(Accept("10.0.0.1"));
  EXPECT_FALSE(Accept("10.0.0.1"));
  // Another address has a quota of its own.
  EXPECT_EQ(3, Allowed("10.0.0.2", 4));
}

TEST_F(QuotaTest, ElapsedTimeslicesShiftTheHistory) {
  Configure(3, seconds(30));
  for (int s : {0, 1, 2}) {
    At(seconds(s));
    EXPECT_TRUE(Accept("10.0.0.1")) << "at " << s << "s";
  }
  // Four timeslices and one bit for the attempt itself: only this attempt
  // is left within the mask, so two more fit at once and a third does not.
  At(seconds(42));
  EXPECT_EQ(3, Allowed("10.0.0.1", 4));
}

TEST_F(QuotaTest, RefusedAttemptsKeepAnAddressRefused) {
  Configure(3, seconds(30));
  EXPECT_EQ(3, Allowed("10.0.0.1", 4));
  for (int ms = 100; ms <= 2000; ms += 100) {
    At(std::chrono::milliseconds(ms));
    EXPECT_FALSE(Accept("10.0.0.1")) << "at " << ms << "ms";
  }
}

TEST_F(QuotaTest, SlotsAboveSixtyThreeAreLimitedWithAWarning) {
  Configure(100, seconds(60));
  EXPECT_THAT(
      lines_,
      ElementsAre(EndsWith("WARNING: Limiting Quota.Slots to 63, was 100")));
  // All 64 bits of the history count: 63 attempts fit, the 64th does not.
  EXPECT_EQ(63, Allowed("10.0.0.1", 64));
  EXPECT_FALSE(Accept("10.0.0.1"));
  Status();
  EXPECT_THAT(lines_.back(),
              EndsWith("IP Quota enabled, limit is 63 connections per IP "
                       "address within 1m0s"));
}

TEST_F(QuotaTest, ExactlySixtyThreeSlotsNeedNoWarning) {
  Configure(63, seconds(60));
  EXPECT_THAT(lines_, IsEmpty());
  EXPECT_EQ(63, Allowed("10.0.0.1", 70));
}

TEST_F(QuotaTest, ZeroOrNegativeSettingsSwitchTheQuotaOff) {
  struct Case {
    std::int64_t slots;
    std::chrono::nanoseconds window;
  };
  const Case cases[] = {
      {5, seconds(0)},   {0, seconds(30)},  {-1, seconds(30)},
      {3, seconds(-30)}, {-5, seconds(-1)}, {100, seconds(0)},
  };
  for (const Case& c : cases) {
    lines_.clear();
    Configure(c.slots, c.window);
    Status();
    EXPECT_THAT(lines_,
                ElementsAre(EndsWith("IP Quota disabled (set Quota.Slots and "
                                     "Quota.Window to enable)")))
        << "slots " << c.slots << " window " << c.window.count() << "ns";
    EXPECT_EQ(200, Allowed("10.0.0.1", 200)) << "slots " << c.slots;
    EXPECT_EQ(0u, CacheLen());
  }
}

TEST_F(QuotaTest, StatusShowsLimitAndWindow) {
  Configure(3, seconds(10));
  Status();
  EXPECT_THAT(lines_, ElementsAre(EndsWith(
                          "IP Quota enabled, limit is 3 connections per IP "
                          "address within 10s")));
}

TEST_F(QuotaTest, PurgeDropsAddressesNotSeenForAWindow) {
  Configure(3, seconds(30));
  EXPECT_EQ(3, Allowed("10.0.0.1", 4));
  At(seconds(20));
  Accept("10.0.0.2");
  EXPECT_EQ(2u, CacheLen());
  // At 31 s, 10.0.0.1 was last seen 31 s ago; 10.0.0.2 only 11 s ago.
  At(seconds(31));
  Accept("10.0.0.3");
  EXPECT_EQ(2u, CacheLen());
  // Dropped, 10.0.0.1 starts afresh: three attempts at once fit again.
  EXPECT_EQ(3, Allowed("10.0.0.1", 4));
}

TEST_F(QuotaTest, PurgeExaminesAtMostItsLimit) {
  Configure(3, seconds(30));
  for (int i = 0; i < 1500; ++i) Accept("10.1." + std::to_string(i));
  EXPECT_EQ(1500u, CacheLen());
  At(seconds(31));
  Accept("10.2.0");
  EXPECT_GE(CacheLen(), 501u);
  EXPECT_LE(CacheLen(), 1001u);
  // What is left fits in one walk.
  Accept("10.2.1");
  EXPECT_EQ(2u, CacheLen());
}

TEST_F(QuotaTest, DebugQuotaLogsTheWholeCacheOnEveryPurge) {
  Configure(3, seconds(30), true);
  EXPECT_EQ(3, Allowed("10.0.0.1", 4));
  const std::string history(60, '0');
  EXPECT_THAT(lines_, ElementsAre(EndsWith("QC[1  ] M[" + history +
                                           "0001 ] "
                                           "X[01:00:00] A[10.0.0.1]"),
                                  EndsWith("QC[1  ] M[" + history +
                                           "0011 ] "
                                           "X[01:00:00] A[10.0.0.1]"),
                                  EndsWith("QC[1  ] M[" + history +
                                           "0111 ] "
                                           "X[01:00:00] A[10.0.0.1]"),
                                  EndsWith("QC[1  ] M[" + history +
                                           "1111*] "
                                           "X[01:00:00] A[10.0.0.1]")));
  // Under Debug.Quota the walk has no limit.
  log::SetSink([](std::string_view) {});
  for (int i = 0; i < 1001; ++i) Accept("10.1." + std::to_string(i));
  SetUp();
  At(seconds(31));
  lines_.clear();
  Accept("10.2.0");
  EXPECT_EQ(1003u, lines_.size());
  EXPECT_EQ(1u, CacheLen());
}

TEST_F(QuotaTest, QuickRetryBeforeTheReferenceTimeShiftsOneBit) {
  Configure(3, seconds(30));
  Accept("10.0.0.1");
  // 5 s into the first timeslice: the reference time moves to 10 s.
  At(seconds(5));
  EXPECT_TRUE(Accept("10.0.0.1"));
  // 6 s is before the reference time: a negative period counts as no
  // timeslice elapsed, so this attempt takes the third bit.
  At(seconds(6));
  EXPECT_TRUE(Accept("10.0.0.1"));
  EXPECT_FALSE(Accept("10.0.0.1"));
}

TEST_F(QuotaTest, ClockGoingBackFarCountsAsNoTimeElapsed) {
  Configure(3, seconds(30));
  EXPECT_EQ(3, Allowed("10.0.0.1", 3));
  At(-hours(1));
  EXPECT_FALSE(Accept("10.0.0.1"));
}

TEST_F(QuotaTest, ConfigEmptiesTheCache) {
  Configure(3, seconds(30));
  EXPECT_EQ(3, Allowed("10.0.0.1", 4));
  Configure(3, seconds(30));
  EXPECT_EQ(0u, CacheLen());
  EXPECT_TRUE(Accept("10.0.0.1"));
}

struct FakeConfig {
  struct {
    int Slots;
    seconds Window;
  } Quota;
  struct {
    bool Quota;
  } Debug;
};

TEST_F(QuotaTest, ConfigFromAWholeConfiguration) {
  FakeConfig c{{2, seconds(10)}, {false}};
  Config(c, [this] { return now_; });
  EXPECT_EQ(2, Allowed("10.0.0.1", 3));
  Status();
  EXPECT_THAT(lines_.back(), HasSubstr("limit is 2 connections"));
}

}  // namespace
}  // namespace tarnvel::quota
