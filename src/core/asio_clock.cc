#include "core/asio_clock.h"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <system_error>
#include <utility>

namespace tarnvel::core {

namespace {

class SteadyWait : public Clock::Wait {
 public:
  SteadyWait(const asio::any_io_executor& executor,
             std::chrono::nanoseconds delay)
      : timer_(executor, delay) {}

  void Arm(std::function<void()> fired) {
    timer_.async_wait([fired = std::move(fired)](std::error_code ec) {
      if (!ec) fired();
    });
  }

  // A timer that has expired has its completion queued already: cancel()
  // then finds no wait to abort and reports none.
  bool Cancel() override { return timer_.cancel() > 0; }

 private:
  asio::steady_timer timer_;
};

}  // namespace

AsioClock::AsioClock(asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

int64_t AsioClock::Now() { return SystemNow(); }

std::unique_ptr<Clock::Wait> AsioClock::Start(std::chrono::nanoseconds delay,
                                              std::function<void()> fired) {
  auto wait = std::make_unique<SteadyWait>(
      executor_, std::max(delay, std::chrono::nanoseconds::zero()));
  wait->Arm(std::move(fired));
  return wait;
}

}  // namespace tarnvel::core
