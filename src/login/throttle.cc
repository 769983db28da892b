/*
 * Works out the wait after failed logins, counts failures per key, and waits inside a coroutine.
 * The three parts do not call each other; a count from AccountFailures can be fed to FailureDelay
 * and its result to Pause. The counting methods take the time from their caller and share one map
 * under one mutex, while Pause reads the steady clock itself.
 */
#include "login/throttle.h"

#include <asio/experimental/as_tuple.hpp>

namespace tarnvel::login {

namespace {

// The cap of a delay configured without one, so doubling cannot overflow.
constexpr std::chrono::nanoseconds kUncapped = std::chrono::hours(1);

// How often a pause looks whether it should end early.
constexpr std::chrono::milliseconds kPauseSlice{100};

}  // namespace

std::chrono::nanoseconds FailureDelay(const ThrottleSettings& s,
                                      std::int64_t failures) {
  if (failures <= 0 || s.delay.count() <= 0) return {};
  const std::chrono::nanoseconds cap =
      s.maxDelay.count() > 0 ? s.maxDelay : kUncapped;
  std::chrono::nanoseconds d = s.delay;
  // Stops at the first value not below cap, so a huge count costs few rounds: 1 s with a 30 s cap
  // reaches 32 s at six failures, and the min gives 30 s.
  for (std::int64_t i = 1; i < failures && d < cap; ++i) d *= 2;
  return std::min(d, cap);
}

std::int64_t AccountFailures::Fail(std::string_view key, Clock::time_point now,
                                   std::chrono::nanoseconds memory) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    // Only a new key meeting a full map pays for this sweep, which may free nothing, hence the
    // second test.
    if (entries_.size() >= capacity_) dropForgotten(now, memory);
    if (entries_.size() >= capacity_) return 0;
    it = entries_.emplace(std::string(key), Entry{}).first;
  }
  Entry& e = it->second;
  if (now - e.last >= memory) e.count = 0;
  ++e.count;
  e.last = now;
  return e.count;
}

std::int64_t AccountFailures::Count(std::string_view key, Clock::time_point now,
                                    std::chrono::nanoseconds memory) const {
  return Remembered(key, now, memory).count;
}

AccountFailures::Recent AccountFailures::Remembered(
    std::string_view key, Clock::time_point now,
    std::chrono::nanoseconds memory) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  // An expired entry reads as empty but stays stored until Fail restarts it, Clear erases it or a
  // sweep drops it.
  if (it == entries_.end() || now - it->second.last >= memory) return {};
  return {it->second.count, it->second.last};
}

void AccountFailures::Clear(std::string_view key) {
  std::lock_guard lock(mu_);
  entries_.erase(std::string(key));
}

std::size_t AccountFailures::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void AccountFailures::dropForgotten(Clock::time_point now,
                                    std::chrono::nanoseconds memory) {
  std::erase_if(entries_,
                [&](const auto& kv) { return now - kv.second.last >= memory; });
}

asio::awaitable<void> Pause(std::chrono::nanoseconds d,
                            std::function<bool()> stop) {
  const auto end = std::chrono::steady_clock::now() + d;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    if (stop && stop()) break;
    // Cuts the last slice at end: 250 ms is waited as 100, 100 and 50.
    timer.expires_at(std::min(end, now + kPauseSlice));
    co_await timer.async_wait(
        asio::experimental::as_tuple(asio::use_awaitable));
  }
}

}  // namespace tarnvel::login
