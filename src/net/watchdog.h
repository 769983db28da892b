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
#include <functional>
#include <memory>

namespace tarnvel::net {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  enum Op { kRead = 0, kWrite = 1 };

  // REQUIRES: every call, and the operations watched, run on executor (the
  // connection's executor).
  explicit Watchdog(const asio::any_io_executor& executor);
  // Safe on any thread once no operation is watched: the last owner of a
  // connection may let go of it away from the connection's executor.
  ~Watchdog();
  Watchdog(Watchdog&&) = default;
  Watchdog& operator=(Watchdog&&) = default;

  // Given how long a wait was granted, how long it may take now (no
  // longer than granted).
  using Shortening =
      std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)>;

  // Starts watching an operation of kind op that must end by deadline, a
  // deadline set at since. A read's deadline is cut first as ShortenReads
  // says. Returns the slot to bind the operation to: when the deadline
  // passes first, a terminal cancellation is emitted on it.
  // REQUIRES: no operation of the same kind is being watched.
  asio::cancellation_slot Start(Op op, Clock::time_point deadline,
                                Clock::time_point since = Clock::now());

  // Cuts the deadline of every read watched from now on to since +
  // shorten(deadline - since) where that is earlier; empty cuts none. A
  // read under way is measured again only through Rechecker.
  void ShortenReads(Shortening shorten);

  // Returns a function that, called from any thread, has the read being
  // watched (if any) measured against the shortening again on the
  // watchdog's executor, so that a wait under way ends sooner once the
  // shortening has grown; a deadline is never moved later. Does nothing
  // once the watchdog is gone.
  std::function<void()> Rechecker() const;

  // Ends watching the operation of kind op. Returns true when its deadline
  // passed and it was cancelled. The cancellation handler the operation
  // installed is kept in the slot, never called, until the next operation
  // of the kind replaces it.
  bool Finish(Op op);

 private:
  struct State;
  // Sleeps until when; the wait holds the state alive.
  static void arm(const std::shared_ptr<State>& s, Clock::time_point when);
  // Cancels what is overdue and sleeps until the next deadline, if any.
  static void wake(const std::shared_ptr<State>& s);
  // Moves the deadline of the read being watched to where the shortening
  // puts it now, if that is earlier.
  static void recheck(const std::shared_ptr<State>& s);

  std::shared_ptr<State> state_;
};

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_WATCHDOG_H_
