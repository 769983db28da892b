// Login throttling: growing waits after failed passwords, per connection and
// per account, so that guessing passwords is slow however the guesses are
// spread over connections, while nobody can lock a player out for good.
#ifndef TARNVEL_LOGIN_THROTTLE_H_
#define TARNVEL_LOGIN_THROTTLE_H_

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnvel::login {

struct ThrottleSettings {
  // The wait after the first failure; each further one doubles it.
  std::chrono::nanoseconds delay = std::chrono::seconds(1);
  std::chrono::nanoseconds maxDelay = std::chrono::seconds(30);
  // Failures on one connection that end it; 0 or less never ends it.
  std::int64_t maxFailures = 5;
  // How long an account's failures are remembered after the last one.
  std::chrono::nanoseconds memory = std::chrono::minutes(15);
};

// The wait before the prompt that follows the failures-th failure: delay
// doubled failures - 1 times, at most maxDelay (an hour when maxDelay is not
// positive); zero for no failures or a delay that is not positive.
std::chrono::nanoseconds FailureDelay(const ThrottleSettings& s,
                                      std::int64_t failures);

// Failed logins per account key, each count forgotten once memory has passed
// since its last failure. Safe for concurrent use. Holds at most capacity
// keys: when full, forgotten ones are dropped, and failures of further keys
// go unrecorded until there is room (bounded memory beats perfect counts
// when someone sprays made-up account IDs).
class AccountFailures {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AccountFailures(std::size_t capacity = 100'000)
      : capacity_(capacity) {}

  // Records one more failure of key at now; returns the failures now
  // remembered for it (0 when it could not be recorded).
  std::int64_t Fail(std::string_view key, Clock::time_point now,
                    std::chrono::nanoseconds memory);
  // The failures remembered for key at now.
  std::int64_t Count(std::string_view key, Clock::time_point now,
                     std::chrono::nanoseconds memory) const;
  struct Recent {
    std::int64_t count = 0;
    // When the last of them was; unset when there are none.
    Clock::time_point last;
  };
  // The failures remembered for key at now and the time of the last one.
  Recent Remembered(std::string_view key, Clock::time_point now,
                    std::chrono::nanoseconds memory) const;
  // Forgets key's failures (after a successful login).
  void Clear(std::string_view key);
  // Keys held now, forgotten ones not yet dropped included.
  std::size_t Size() const;

 private:
  struct Entry {
    std::int64_t count = 0;
    Clock::time_point last;
  };
  void dropForgotten(Clock::time_point now, std::chrono::nanoseconds memory);

  mutable std::mutex mu_;
  std::size_t capacity_;
  std::unordered_map<std::string, Entry> entries_;
};

// Waits d on the awaiting coroutine's own executor without holding a thread;
// returns at once for a d that is not positive, and early, within a tenth
// of a second, once stop (if given) returns true.
asio::awaitable<void> Pause(std::chrono::nanoseconds d,
                            std::function<bool()> stop = nullptr);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_THROTTLE_H_
