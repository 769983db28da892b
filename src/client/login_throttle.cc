/*
 * Turns failed logins into delays, combining this connection's count with the account's shared
 * count. Failed and WaitForAccount set wait_, and Wait later spends it before a prompt.
 */
#include "client/login_throttle.h"

#include <algorithm>

#include "text/format.h"

namespace tarnvel::client {

namespace {

auto now() { return login::AccountFailures::Clock::now(); }

}  // namespace

void loginThrottle::Failed(const client& c, const std::string& key) {
  const login::ThrottleSettings& s = cfg.throttle;
  ++failures_;
  const std::int64_t account = login::FailedLogins().Fail(key, now(), s.memory);
  wait_ = login::FailureDelay(s, failures_);
  // Wait clears wait_, so this copy remembers the delay already served for the last failure.
  waited_ = wait_;
  if (Exhausted()) {
    c.Log(
        "Login failure {} from {} ({} for {}): too many, closing the "
        "connection",
        failures_, c.TCPConn.RemoteAddress(), account, key);
    return;
  }
  c.Log("Login failure {} from {} ({} for {}), next prompt in {}", failures_,
        c.TCPConn.RemoteAddress(), account, key, text::FormatDuration(wait_));
}

void loginThrottle::WaitForAccount(const client& c, const std::string& key) {
  const login::ThrottleSettings& s = cfg.throttle;
  const std::int64_t account =
      login::FailedLogins().Count(key, now(), s.memory);
  // If the last failure cost 4s, an account delay of 4s adds nothing, while one of 8s sets a full
  // 8s wait.
  const std::chrono::nanoseconds d = login::FailureDelay(s, account);
  // This connection's own failures have made it wait as long already.
  if (d <= std::max(wait_, waited_)) return;
  wait_ = d;
  c.Log("Password prompt for {} from {} delayed {} after {} recent failures",
        key, c.TCPConn.RemoteAddress(), text::FormatDuration(d), account);
}

void loginThrottle::Succeeded(const std::string& key) {
  login::FailedLogins().Clear(key);
}

asio::awaitable<void> loginThrottle::Wait(const client& c) {
  const std::chrono::nanoseconds d = wait_;
  // Cleared before the pause so that each delay is served once.
  wait_ = {};
  co_await login::Pause(d, [&c] { return c.error().has_value(); });
}

bool loginThrottle::Exhausted() const {
  // A maxFailures of zero or less turns the limit off; with 3, the third failure exhausts it.
  return cfg.throttle.maxFailures > 0 && failures_ >= cfg.throttle.maxFailures;
}

}  // namespace tarnvel::client
