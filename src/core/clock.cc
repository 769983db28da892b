/*
 * Holds the game's one replaceable clock. SetClock shares ownership and lets go of the previous
 * clock, so a pointer from CurrentClock is good only while an owner remains.
 */
#include "core/clock.h"

#include <utility>

namespace tarnvel::core {

namespace {

// Guarded by BWL.
std::shared_ptr<Clock> gameClock;

}  // namespace

void SetClock(std::shared_ptr<Clock> clock) { gameClock = std::move(clock); }

Clock* CurrentClock() { return gameClock.get(); }

int64_t Now() { return gameClock ? gameClock->Now() : SystemNow(); }

int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tarnvel::core
