// The game's clock in the server: the system clock for time stamps and Asio
// steady timers for the waits, so that a change of the wall clock moves no
// pending event.
#ifndef TARNVEL_CORE_ASIO_CLOCK_H_
#define TARNVEL_CORE_ASIO_CLOCK_H_

// The standard library's configuration has to come before Asio's: Asio
// picks its handler allocator from it, and every file must agree on the
// allocator or a wait allocated in one is freed wrongly in another.
#include <cstddef>
// Asio after it, in a block of its own so that sorting keeps the order.
#include <asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>

#include "core/clock.h"

namespace tarnvel::core {

class AsioClock : public Clock {
 public:
  // Waits run on executor, which must outlive every wait started here.
  explicit AsioClock(asio::any_io_executor executor);

  // The system clock (SystemNow).
  int64_t Now() override;

  // The callback runs as the completion of an asio::steady_timer on the
  // executor; a cancelled or destroyed wait completes with an error and
  // calls nothing.
  std::unique_ptr<Wait> Start(std::chrono::nanoseconds delay,
                              std::function<void()> fired) override;

 private:
  asio::any_io_executor executor_;
};

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_ASIO_CLOCK_H_
