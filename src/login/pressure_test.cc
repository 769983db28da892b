/*
 * Checks parsing, the three calculations and the status line, mostly with start 64, rate 30 and
 * full 128, whose span of 64 places keeps the fractions easy to work out. The tables concentrate
 * on the edges: around start, at full and beyond it, start equal to full, and early refusal
 * switched off. The calculation tests build their Pressure through Of, so a fault in ParsePressure
 * does not disturb them.
 */
#include "login/pressure.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::login {
namespace {

using namespace std::chrono_literals;

// Fills Pressure by position, so start, rate and full, all of one type, would be mixed up without
// an error if its members changed order. Expected waits and the status line rely on the 5s
// default.
Pressure Of(std::int64_t start, std::int64_t rate, std::int64_t full,
            std::chrono::nanoseconds floor = 5s) {
  return Pressure{start, rate, full, floor};
}

TEST(ParsePressure, ReadsTheFormsAndTakesFullFromTheLimitWhenLeftOut) {
  struct Case {
    std::string text;
    std::int64_t maxPending;
    std::int64_t start, rate, full;
  };
  // Blanks around each figure are dropped, and a full that is written out stands even without a
  // limit, as "10:100:20" with 0 shows.
  const Case cases[] = {
      {"64:30:128", 128, 64, 30, 128},
      {"64:30", 128, 64, 30, 128},
      {" 10 : 0 : 20 ", 128, 10, 0, 20},
      {"10:100:20", 0, 10, 100, 20},
      // A start beyond a limit taken as full refuses nothing early.
      {"64:30", 3, 3, 30, 3},
      // No limit and no full: nothing to climb to.
      {"64:30", 0, 0, 30, 0},
      {"off", 128, 0, 0, 0},
      {"", 128, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = ParsePressure(c.text, c.maxPending, 5s);
    // A failure here ends the whole test, so p is not dereferenced without a value; the rows after
    // it are then not run.
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(c.start, p->start);
    EXPECT_EQ(c.rate, p->rate);
    EXPECT_EQ(c.full, p->full);
    // The floor is kept even for "off" and empty text, because ParsePressure sets it before it
    // returns early.
    EXPECT_EQ(5s, p->floor);
  }
  EXPECT_EQ(0s, ParsePressure("64:30", 128, -1s)->floor);
}

TEST(ParsePressure, RefusesWhatItCannotUseWithTheReason) {
  struct Case {
    std::string text;
    std::int64_t maxPending;
    std::string error;
  };
  // The order of the checks decides which error is given. "64:30:0" also has its start above full,
  // but full is tested against 0 first. "-1:30" fails while the figures are read, so it gets the
  // text about the form.
  const Case cases[] = {
      {"64-30", 128,
       "Login.EarlyRefusal: \"64-30\" is not start:rate or start:rate:full"},
      {"64", 128,
       "Login.EarlyRefusal: \"64\" is not start:rate or start:rate:full"},
      {"1:2:3:4", 128,
       "Login.EarlyRefusal: \"1:2:3:4\" is not start:rate or start:rate:full"},
      {"-1:30", 128,
       "Login.EarlyRefusal: \"-1:30\" is not start:rate or start:rate:full"},
      {"a:30", 128,
       "Login.EarlyRefusal: \"a:30\" is not start:rate or start:rate:full"},
      {"64:130", 128,
       "Login.EarlyRefusal: rate 130 is not a percentage (0 to 100)"},
      {"64:30:0", 128, "Login.EarlyRefusal: full must be 1 or more"},
      {"100:30:50", 128, "Login.EarlyRefusal: start 100 is above full 50"},
      {"64:30:200", 128,
       "Login.EarlyRefusal: full 200 is above Login.MaxPending 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = ParsePressure(c.text, c.maxPending, 5s);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(c.error, p.error());
  }
}

TEST(RefusalChance, ClimbsFromRateAtStartToAllAtFull) {
  struct Case {
    Pressure p;
    std::int64_t held;
    double chance;
  };
  // At 127 held the climb is 63 / 64, so the chance is still just short of 1. A rate of 0 starts
  // from no chance at all and reaches 0.5 halfway, while a rate of 100 refuses everyone from start
  // on.
  const Case cases[] = {
      {Of(64, 30, 128), 0, 0.0},
      {Of(64, 30, 128), 63, 0.0},
      {Of(64, 30, 128), 64, 0.30},
      {Of(64, 30, 128), 96, 0.65},
      {Of(64, 30, 128), 127, 0.30 + 0.70 * 63 / 64},
      {Of(64, 30, 128), 128, 1.0},
      {Of(64, 30, 128), 500, 1.0},
      {Of(10, 0, 20), 15, 0.5},
      {Of(10, 100, 20), 10, 1.0},
      // Start at full: no chance below it, certainty at it.
      {Of(3, 30, 3), 2, 0.0},
      {Of(3, 30, 3), 3, 1.0},
      {Of(0, 0, 0), 1000, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.start << ":" << c.p.rate << ":"
                                    << c.p.full << " held " << c.held);
    // Compares within a few units of the last place, since the expected value is worked out in a
    // different order from the function's.
    EXPECT_DOUBLE_EQ(c.chance, RefusalChance(c.p, c.held));
  }
}

TEST(ShortenedWait, CutsInStepWithThePlacesLeftDownToTheFloor) {
  struct Case {
    Pressure p;
    std::int64_t held;
    std::chrono::nanoseconds granted;
    std::chrono::nanoseconds cut;
  };
  // With 96 held, 32 of 64 places are free and the wait is halved; with 112 held a quarter is
  // left, so 60s becomes 15s. With 120 held, 30s would come to 3.75s, which the floor raises to
  // 5s.
  const Case cases[] = {
      {Of(64, 30, 128), 0, 30s, 30s},
      {Of(64, 30, 128), 63, 30s, 30s},
      {Of(64, 30, 128), 64, 30s, 30s},
      {Of(64, 30, 128), 96, 30s, 15s},
      {Of(64, 30, 128), 96, 60s, 30s},
      {Of(64, 30, 128), 112, 60s, 15s},
      // Below the floor the cut stops there...
      {Of(64, 30, 128), 120, 30s, 5s},
      {Of(64, 30, 128), 128, 60s, 5s},
      {Of(64, 30, 128), 300, 60s, 5s},
      // ...and a wait granted for less keeps its time (the probe's half
      // second for a terminal type, a short configured time-out).
      {Of(64, 30, 128), 128, 500ms, 500ms},
      {Of(64, 30, 128), 128, 5s, 5s},
      {Of(64, 30, 128, 0s), 128, 30s, 0s},
      {Of(3, 30, 3), 2, 30s, 30s},
      {Of(3, 30, 3), 3, 30s, 5s},
      {Of(0, 0, 0), 1000, 30s, 30s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.p.start << ":" << c.p.rate << ":" << c.p.full << " held "
                 << c.held << " granted " << c.granted.count() << "ns");
    // Exact comparison works because the fractions used here, such as 1/2, 1/4 and 1/8, have no
    // rounding error in a double.
    EXPECT_EQ(c.cut, ShortenedWait(c.p, c.held, c.granted));
  }
}

TEST(AddressLimit, ShrinksInStepWithThePlacesLeftDownToOneAtFull) {
  struct Case {
    Pressure p;
    std::int64_t held;
    std::int64_t perAddress;
    std::int64_t limit;
  };
  // Shares are rounded up before the division drops the rest: 96 held gives (320 + 63) / 64 = 5,
  // and 120 held gives (80 + 63) / 64 = 2. A perAddress of 0 means no limit and must come back as
  // 0, not as 1, even at full.
  const Case cases[] = {
      {Of(64, 30, 128), 0, 10, 10},
      {Of(64, 30, 128), 64, 10, 10},
      {Of(64, 30, 128), 65, 10, 10},
      {Of(64, 30, 128), 96, 10, 5},
      {Of(64, 30, 128), 100, 10, 5},
      {Of(64, 30, 128), 120, 10, 2},
      {Of(64, 30, 128), 127, 10, 1},
      {Of(64, 30, 128), 128, 10, 1},
      {Of(64, 30, 128), 400, 10, 1},
      {Of(64, 30, 128), 127, 1, 1},
      // Off stays off, and no pressure leaves the limit alone.
      {Of(64, 30, 128), 128, 0, 0},
      {Of(0, 0, 0), 128, 10, 10},
      {Of(3, 30, 3), 2, 10, 10},
      {Of(3, 30, 3), 3, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.p.start << ":" << c.p.rate << ":" << c.p.full << " held "
                 << c.held << " per address " << c.perAddress);
    EXPECT_EQ(c.limit, AddressLimit(c.p, c.held, c.perAddress));
  }
}

TEST(PressureStatus, NamesTheFiguresOrSaysItIsOff) {
  EXPECT_EQ(
      "Early refusal of logins from 64 pending (30%) to all at 128; their "
      "time-outs cut to no less than 5s",
      PressureStatus(Of(64, 30, 128)));
  // A default Pressure has a full of 0 and so counts as off.
  EXPECT_EQ("Early refusal of logins is off", PressureStatus(Pressure{}));
}

}  // namespace
}  // namespace tarnvel::login
