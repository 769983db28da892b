/*
 * Checks the wait calculation, the failure counts and the coroutine pause. The counting tests pass
 * in made-up times, so minutes of memory are covered without sleeping. The Pause tests run a real
 * io_context and clock.
 */
#include "login/throttle.h"

#include <gtest/gtest.h>

namespace tarnvel::login {
namespace {

using namespace std::chrono_literals;

TEST(FailureDelay, DoublesFromTheFirstFailureUpToTheCap) {
  const ThrottleSettings s{1s, 30s, 5, 15min};
  struct Case {
    std::int64_t failures;
    std::chrono::nanoseconds want;
  } cases[] = {
      {-1, 0s}, {0, 0s},  {1, 1s},  {2, 2s},   {3, 4s},
      {4, 8s},  {5, 16s}, {6, 30s}, {60, 30s}, {1'000'000, 30s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, FailureDelay(s, c.failures)) << c.failures;
  }
}

TEST(FailureDelay, NoDelaySetMeansNoWait) {
  EXPECT_EQ(0s, FailureDelay({0s, 30s, 5, 15min}, 4));
  // Two doublings of 10 ms give 40 ms. With no maximum set, the nineteenth doubling passes an
  // hour, so the huge count below ends at exactly 1 h.
  EXPECT_EQ(40ms, FailureDelay({10ms, 0s, 5, 15min}, 3));
  EXPECT_EQ(1h, FailureDelay({10ms, 0s, 5, 15min}, 1'000'000));
}

class Failures : public testing::Test {
 protected:
  AccountFailures::Clock::time_point At(std::chrono::seconds s) {
    return start_ + s;
  }
  AccountFailures::Clock::time_point start_ =
      AccountFailures::Clock::time_point() + 1000h;
};

TEST_F(Failures, CountsPerAccountUntilForgotten) {
  AccountFailures f;
  EXPECT_EQ(1, f.Fail("a", At(0s), 60s));
  EXPECT_EQ(2, f.Fail("a", At(10s), 60s));
  EXPECT_EQ(1, f.Fail("b", At(10s), 60s));
  // The last failure was at 10 s, so 69 s is 59 s later and still counts, while 70 s is exactly
  // the memory and no longer does.
  EXPECT_EQ(2, f.Count("a", At(69s), 60s));
  // Memory runs from the last failure: a guess every 59 s keeps counting.
  EXPECT_EQ(0, f.Count("a", At(70s), 60s));
  EXPECT_EQ(1, f.Fail("a", At(70s), 60s));
  EXPECT_EQ(0, f.Count("nobody", At(0s), 60s));
}

TEST_F(Failures, ASuccessfulLoginForgetsTheAccountsFailures) {
  AccountFailures f;
  f.Fail("a", At(0s), 60s);
  f.Fail("a", At(1s), 60s);
  f.Clear("a");
  EXPECT_EQ(0, f.Count("a", At(2s), 60s));
  // Still within 60 s of the earlier failures, so a count of 1 shows that Clear removed them, not
  // that they expired.
  EXPECT_EQ(1, f.Fail("a", At(3s), 60s));
}

TEST_F(Failures, StaysWithinItsCapacity) {
  AccountFailures f(2);
  EXPECT_EQ(1, f.Fail("a", At(0s), 60s));
  EXPECT_EQ(1, f.Fail("b", At(30s), 60s));
  // Full of remembered keys: a new one goes unrecorded, known ones count on.
  EXPECT_EQ(0, f.Fail("c", At(40s), 60s));
  // This moves a's last failure to 40 s. At 95 s it is 55 s old and kept, while b's, from 30 s, is
  // 65 s old and swept to make room for d.
  EXPECT_EQ(2, f.Fail("a", At(40s), 60s));
  EXPECT_EQ(2u, f.Size());
  // Once b is forgotten its room is given to the next new key.
  EXPECT_EQ(1, f.Fail("d", At(95s), 60s));
  EXPECT_EQ(2u, f.Size());
  EXPECT_EQ(0, f.Count("b", At(95s), 60s));
  EXPECT_EQ(2, f.Count("a", At(95s), 60s));
}

TEST(Pause, WaitsOnTheCoroutinesExecutor) {
  asio::io_context io;
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await Pause(20ms);
        done = true;
      },
      asio::detached);
  // Returns once the coroutine has finished, as no other work is left.
  io.run();
  EXPECT_TRUE(done);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(Pause, EndsEarlyOnceToldTo) {
  asio::io_context io;
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await Pause(1h, [] { return true; });
        done = true;
      },
      asio::detached);
  // The limit makes a Pause that ignored stop fail the test after 30 s instead of holding it for
  // an hour.
  io.run_for(30s);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tarnvel::login
