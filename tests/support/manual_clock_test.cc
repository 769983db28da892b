/*
 * Checks the manual clock's firing order, nested waits, cancelling and delayed callbacks. Note
 * records each firing as a name and the nanoseconds since kStart, so one list shows both the order
 * and the time a callback saw. The returned handles are kept in variables because dropping one
 * cancels its wait.
 */
#include "support/manual_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnvel::test {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ManualClockTest : public ::testing::Test {
 protected:
  // Starts a wait that notes name and the time it saw when it fired.
  std::unique_ptr<core::Clock::Wait> Note(std::string name, nanoseconds delay) {
    // name is captured by value, since the callback runs after Note has returned.
    return clock.Start(delay, [this, name] {
      fired.push_back(name + "@" +
                      std::to_string(clock.Now() - ManualClock::kStart));
    });
  }

  ManualClock clock;
  std::vector<std::string> fired;
};

TEST_F(ManualClockTest, FiresWaitsInDueOrderAtTheirDueTime) {
  auto late = Note("late", seconds(3));
  auto early = Note("early", seconds(1));
  auto tie = Note("tie", seconds(1));
  auto beyond = Note("beyond", seconds(10));

  clock.Advance(seconds(3));

  // early and tie are both due at one second and fire in starting order; late was started first
  // but is due last.
  EXPECT_THAT(fired, ElementsAre("early@1000000000", "tie@1000000000",
                                 "late@3000000000"));
  EXPECT_EQ(3'000'000'000, clock.Now() - ManualClock::kStart);
  EXPECT_EQ(1u, clock.Pending());
  // beyond is due at 10 seconds and the clock stands at 3, which leaves 7.
  EXPECT_EQ(seconds(7), clock.NextDue());
}

TEST_F(ManualClockTest, WaitStartedByACallbackFiresWithinTheSameAdvance) {
  // Declared outside the callback: a handle local to it would cancel the new wait on return.
  std::unique_ptr<core::Clock::Wait> again;
  auto first = clock.Start(seconds(3), [&] {
    fired.push_back("first");
    again = Note("again", seconds(3));
  });
  clock.Advance(seconds(7));
  // The second wait counts from the first one's due time: 3 + 3 = 6 seconds, within the 7
  // advanced.
  EXPECT_THAT(fired, ElementsAre("first", "again@6000000000"));
  EXPECT_EQ(std::nullopt, clock.NextDue());
}

TEST_F(ManualClockTest, CancelStopsOnlyWhatHasNotFired) {
  auto stopped = Note("stopped", seconds(1));
  auto dropped = Note("dropped", seconds(1));
  auto done = Note("done", seconds(1));
  EXPECT_TRUE(stopped->Cancel());
  // Destroying the handle must cancel as Cancel does.
  dropped.reset();
  clock.Advance(seconds(1));
  EXPECT_THAT(fired, ElementsAre("done@1000000000"));
  EXPECT_FALSE(done->Cancel());
  EXPECT_FALSE(stopped->Cancel());
}

TEST_F(ManualClockTest, ExpiredWaitsCallBackOnlyWhenRun) {
  auto held = Note("held", seconds(1));
  clock.Expire(seconds(2));
  EXPECT_THAT(fired, IsEmpty());
  EXPECT_FALSE(held->Cancel()) << "it has fired; its callback waits";
  EXPECT_EQ(0u, clock.Pending());
  clock.RunFired();
  // It ran late, with the time already moved on.
  EXPECT_THAT(fired, ElementsAre("held@2000000000"));
}

}  // namespace
}  // namespace tarnvel::test
