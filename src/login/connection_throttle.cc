#include "login/connection_throttle.h"

#include <algorithm>

#include "text/format.h"

namespace tarnvel::login {

namespace {

auto now() { return AccountFailures::Clock::now(); }

}  // namespace

void ConnectionThrottle::Failed(const std::string& key) {
  ++failures_;
  const std::int64_t account = FailedLogins().Fail(key, now(), s_.memory);
  wait_ = FailureDelay(s_, failures_);
  waited_ = wait_;
  if (Exhausted()) {
    Logf(peer_,
         "Login failure {} from {} ({} for {}): too many, closing the "
         "connection",
         failures_, peer_.RemoteAddress(), account, key);
    return;
  }
  Logf(peer_, "Login failure {} from {} ({} for {}), next prompt in {}",
       failures_, peer_.RemoteAddress(), account, key,
       text::FormatDuration(wait_));
}

void ConnectionThrottle::WaitForAccount(const std::string& key) {
  const std::int64_t account = FailedLogins().Count(key, now(), s_.memory);
  const std::chrono::nanoseconds d = FailureDelay(s_, account);
  // This connection's own failures have made it wait as long already.
  if (d <= std::max(wait_, waited_)) return;
  wait_ = d;
  Logf(peer_,
       "Password prompt for {} from {} delayed {} after {} recent failures",
       key, peer_.RemoteAddress(), text::FormatDuration(d), account);
}

void ConnectionThrottle::Succeeded(const std::string& key) {
  FailedLogins().Clear(key);
}

asio::awaitable<void> ConnectionThrottle::Wait() {
  const std::chrono::nanoseconds d = wait_;
  wait_ = {};
  co_await Pause(d, [this] { return peer_.Failed(); });
}

bool ConnectionThrottle::Exhausted() const {
  return s_.maxFailures > 0 && failures_ >= s_.maxFailures;
}

}  // namespace tarnvel::login
