// The clock of the timed events of things and the one-shot waits under
// their timers, as a seam: the server runs them on Asio steady timers
// (core/asio_clock.h), tests on a clock they move forward by hand, so that a
// test of a timed event takes no time and never depends on the machine's
// speed.
#ifndef TARNVEL_CORE_CLOCK_H_
#define TARNVEL_CORE_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarnvel::core {

class Clock {
 public:
  // One started wait. Destroying it stops it as Cancel does.
  class Wait {
   public:
    virtual ~Wait() = default;

    // Stops the wait. Returns true when it had not fired yet: its callback
    // then never runs. Returns false when it has fired: its callback has
    // run, is running, or is queued and will run (a delivery that waits for
    // BWL cannot be called back).
    virtual bool Cancel() = 0;
  };

  virtual ~Clock() = default;

  // Returns the present time in nanoseconds since 1970-01-01 UTC.
  virtual int64_t Now() = 0;

  // Starts a one-shot wait of delay (a delay below zero counts as zero).
  // When it is over and has not been cancelled, fired runs once, on a
  // thread that holds no lock of the game: a callback that touches the
  // world takes BWL itself. The callback may outlive the returned wait.
  [[nodiscard]] virtual std::unique_ptr<Wait> Start(
      std::chrono::nanoseconds delay, std::function<void()> fired) = 0;
};

// Sets the clock whose waits drive the timers of every thing and whose time
// the DueAt values are stamped with; timers started afterwards use it. Until
// one is set, and after it is reset to nullptr, events are kept as
// bookkeeping only (DueAt, DueIn, Event, EventCount) on the system clock and
// never fire: start-up must set it before the world loads. Tests set a clock
// of their own.
// REQUIRES: BWL held, or no timer activity on other threads.
void SetClock(std::shared_ptr<Clock> clock);

// Returns the clock set, or nullptr. REQUIRES: BWL held.
Clock* CurrentClock();

// Returns the present time of the clock set, or of the system clock while
// none is, in nanoseconds since 1970-01-01 UTC: the time of the DueAt values.
int64_t Now();

// Returns the system clock's present time in nanoseconds since 1970-01-01
// UTC.
int64_t SystemNow();

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_CLOCK_H_
