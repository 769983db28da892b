#include "cmd/makebots/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::makebots {
namespace {

using namespace std::chrono_literals;
using Clock = Progress::Clock;

TEST(Progress, TextTellsHowFarAndHowLongStill) {
  struct Case {
    std::int64_t done, total;
    Clock::duration elapsed;
    std::string want;
  };
  const std::vector<Case> cases = {
      {1, 10000, 25ms,
       "Preparing bot accounts: 1 of 10000 (0%), about 4m9s left"},
      {1234, 10000, 30s,
       "Preparing bot accounts: 1234 of 10000 (12%), about 3m33s left"},
      {5, 10, 10s, "Preparing bot accounts: 5 of 10 (50%), about 10s left"},
      {100, 400000, 2500ms,
       "Preparing bot accounts: 100 of 400000 (0%), about 2h46m left"},
      {10, 10, 1s, "Preparing bot accounts: 10 of 10 (100%)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Progress::Text(c.done, c.total, c.elapsed)) << c.done;
  }
}

// A clock the test moves by hand.
struct FakeTime {
  Clock::time_point now{};
  Progress::Now Reading() {
    return [this] { return now; };
  }
};

TEST(Progress, OnATerminalDrawsAtAPaceAndTheLastOneAlways) {
  FakeTime time;
  std::string out;
  Progress p(
      true, 3, [&out](std::string_view b) { out.append(b); }, time.Reading());
  time.now += 10ms;
  p.Done(1);  // too soon after the start: not drawn
  time.now += Progress::kEvery;
  p.Done(2);
  time.now += 1ms;
  p.Done(3);  // the last one, however soon
  p.End();
  EXPECT_EQ(
      "\r\033[KPreparing bot accounts: 2 of 3 (66%), about 0s left"
      "\r\033[KPreparing bot accounts: 3 of 3 (100%)"
      "\r\033[K",
      out);
}

TEST(Progress, ElsewhereWritesNothing) {
  FakeTime time;
  std::string out;
  Progress p(
      false, 3, [&out](std::string_view b) { out.append(b); }, time.Reading());
  for (int i = 1; i <= 3; ++i) {
    time.now += 1s;
    p.Done(i);
  }
  p.End();
  EXPECT_EQ("", out);
}

}  // namespace
}  // namespace tarnvel::makebots
