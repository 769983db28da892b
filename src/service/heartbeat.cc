/*
 * Reports the player count and the watchdog's keep-alive from a timer that rearms itself. The
 * constructor posts the first beat, and each beat sends first and then sets the timer for the
 * next. Handlers hold a plain this, so the object must outlive those still to run.
 */
#include "service/heartbeat.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "service/notify.h"

namespace tarnvel::service {

Heartbeat::Heartbeat(asio::io_context& io,
                     std::function<std::size_t()> playerCount)
    : strand_(asio::make_strand(io)),
      timer_(strand_),
      playerCount_(std::move(playerCount)),
      period_(Period()) {
  if (std::getenv("NOTIFY_SOCKET") == nullptr) return;
  watchdog_ = WatchdogInterval().has_value();
  asio::post(strand_, [this] { beat(); });
}

void Heartbeat::Stop() {
  asio::post(strand_, [this] {
    stopped_ = true;
    timer_.cancel();
  });
}

std::chrono::microseconds Heartbeat::Period() {
  std::chrono::microseconds most = kMaxBeat;
  auto interval = WatchdogInterval();
  if (!interval) return most;
  // An interval of 8 s gives 4 s; the floor keeps 1 microsecond from halving to 0.
  return std::min(most, std::max(*interval / 2, std::chrono::microseconds(1)));
}

void Heartbeat::schedule() {
  timer_.expires_after(period_);
  timer_.async_wait([this](std::error_code ec) {
    // A wait that completed just before the cancel arrives without an error, so stopped_ is needed
    // too.
    if (!ec && !stopped_) beat();
  });
}

void Heartbeat::beat() {
  if (stopped_) return;
  const std::size_t count = playerCount_();
  // lastCount_ starts at the largest size_t, so the first beat reports even a count of 0.
  if (count != lastCount_) {
    NotifyStatus(fmt::format("{} players in the game.", count));
    lastCount_ = count;
  }
  if (watchdog_) NotifyWatchdog();
  schedule();
}

}  // namespace tarnvel::service
