#include "core/asio_clock.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace tarnvel::core {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;

TEST(AsioClock, WaitCallsBackOnItsExecutorOnceItIsOver) {
  asio::io_context io;
  AsioClock clock(io.get_executor());
  int due = 0, later = 0;
  auto now = clock.Start(nanoseconds(0), [&] { ++due; });
  auto inAnHour = clock.Start(hours(1), [&] { ++later; });
  EXPECT_EQ(0, due) << "not before the executor runs it";

  io.poll();

  EXPECT_EQ(1, due);
  EXPECT_EQ(0, later);
  EXPECT_FALSE(now->Cancel());
  EXPECT_TRUE(inAnHour->Cancel());
  io.poll();
  EXPECT_EQ(0, later);
}

TEST(AsioClock, CancelledOrDestroyedWaitNeverCallsBack) {
  asio::io_context io;
  AsioClock clock(io.get_executor());
  int calls = 0;
  auto cancelled = clock.Start(nanoseconds(0), [&] { ++calls; });
  auto destroyed = clock.Start(nanoseconds(-5), [&] { ++calls; });
  EXPECT_TRUE(cancelled->Cancel());
  EXPECT_FALSE(cancelled->Cancel()) << "a second cancel finds nothing";
  destroyed.reset();

  io.run();

  EXPECT_EQ(0, calls);
}

// Two waits fall due together: when the first calls back the second has
// fired too and waits in the executor's queue, as a delivery waits for BWL.
// Cancelling it then stops nothing, and it still calls back.
TEST(AsioClock, FiredWaitCannotBeCancelledAndStillCallsBack) {
  asio::io_context io;
  AsioClock clock(io.get_executor());
  std::unique_ptr<Clock::Wait> a, b;
  std::optional<bool> aStoppedB, bStoppedA;
  a = clock.Start(nanoseconds(0), [&] { aStoppedB = b->Cancel(); });
  b = clock.Start(nanoseconds(0), [&] { bStoppedA = a->Cancel(); });

  io.run();

  ASSERT_TRUE(aStoppedB.has_value());
  ASSERT_TRUE(bStoppedA.has_value());
  EXPECT_FALSE(*aStoppedB);
  EXPECT_FALSE(*bStoppedA);
}

TEST(AsioClock, TellsTheSystemTime) {
  asio::io_context io;
  AsioClock clock(io.get_executor());
  const int64_t before = SystemNow();
  const int64_t now = clock.Now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, SystemNow());
}

}  // namespace
}  // namespace tarnvel::core
