// Read and write deadlines of one connection, kept by one timer.
//
// A timer raced against every read and every write costs a timer arm and
// cancel (and the wake-ups behind them) per operation, thousands of times a
// second on a busy server. The watchdog instead sleeps until the earliest
// deadline it knows of; when it wakes it cancels what is overdue and sleeps
// again until the next deadline. A deadline moved later (the next read of an
// idle client) costs nothing until the timer next wakes, so an idle
// connection costs one wake-up per idle time-out.
#ifndef TARNVEL_NET_WATCHDOG_H_
#define TARNVEL_NET_WATCHDOG_H_

#include <asio.hpp>
#include <chrono>
#include <memory>

namespace tarnvel::net {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  enum Op { kRead = 0, kWrite = 1 };

  // REQUIRES: every call, and the operations watched, run on executor (the
  // connection's strand).
  explicit Watchdog(const asio::any_io_executor& executor);
  ~Watchdog();
  Watchdog(Watchdog&&) = default;
  Watchdog& operator=(Watchdog&&) = default;

  // Starts watching an operation of kind op that must end by deadline.
  // Returns the slot to bind the operation to: when the deadline passes
  // first, a terminal cancellation is emitted on it.
  // REQUIRES: no operation of the same kind is being watched.
  asio::cancellation_slot Start(Op op, Clock::time_point deadline);

  // Ends watching the operation of kind op. Returns true when its deadline
  // passed and it was cancelled.
  bool Finish(Op op);

 private:
  struct State;
  // Sleeps until when; the wait holds the state alive.
  static void arm(const std::shared_ptr<State>& s, Clock::time_point when);
  // Cancels what is overdue and sleeps until the next deadline, if any.
  static void wake(const std::shared_ptr<State>& s);

  std::shared_ptr<State> state_;
};

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_WATCHDOG_H_
