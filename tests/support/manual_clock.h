// A clock for tests of timed events: its time moves only when the test
// advances it, and the waits that fall due on the way fire there and then,
// on the test's own thread, so a test of a minute-long event runs in no
// time and does not depend on the speed of the machine.
#ifndef TARNVEL_TESTS_SUPPORT_MANUAL_CLOCK_H_
#define TARNVEL_TESTS_SUPPORT_MANUAL_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/clock.h"

namespace tarnvel::test {

class ManualClock : public core::Clock {
 public:
  // 2024-03-07 14:03:59 UTC: a fixed start, so that every run stamps the
  // same times.
  static constexpr int64_t kStart = 1'709'820'239'000'000'000;

  explicit ManualClock(int64_t start = kStart);

  int64_t Now() override;
  std::unique_ptr<Wait> Start(std::chrono::nanoseconds delay,
                              std::function<void()> fired) override;

  // Moves the time forward by d. Every wait that falls due on the way fires
  // in the order of its due time (waits due together in the order they were
  // started), with the time standing at its due moment while its callback
  // runs on the calling thread; a wait that a callback starts fires too when
  // it falls due within d. Callbacks queued by Expire run first.
  // REQUIRES: BWL not held (a delivery takes it).
  void Advance(std::chrono::nanoseconds d);

  // Moves the time forward by d like Advance, but only fires the waits that
  // fall due: their callbacks wait in line, as a fired timer's callback
  // waits for BWL while a command holds it, until RunFired or Advance runs
  // them. May be called with BWL held.
  void Expire(std::chrono::nanoseconds d);

  // Runs the callbacks that Expire left waiting, in order.
  // REQUIRES: BWL not held.
  void RunFired();

  // The number of waits started and neither fired nor cancelled.
  size_t Pending() const;

  // The time until the earliest pending wait falls due, or nothing when no
  // wait is pending.
  std::optional<std::chrono::nanoseconds> NextDue() const;

 private:
  // Due time, then order of starting.
  using Key = std::pair<int64_t, uint64_t>;

  struct Queue {
    mutable std::mutex mu;
    int64_t now = 0;
    uint64_t started = 0;
    std::map<Key, std::function<void()>> pending;
    std::deque<std::function<void()>> fired;
  };

  class ManualWait;

  // Fires the earliest wait due by until: returns its callback with the
  // time set to its due moment, or nothing when none is due.
  std::function<void()> fireNext(int64_t until);

  std::shared_ptr<Queue> queue_;
};

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_MANUAL_CLOCK_H_
