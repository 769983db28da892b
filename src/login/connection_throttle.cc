/*
 * Slows password guessing on one connection and makes guesses at one account take turns. TakeTurn
 * joins the account's turns and polls until the guess may go, patience runs out or the peer fails.
 * While the Turn is held, the caller reports the outcome through Failed or Succeeded. Failures and
 * give-ups both go through countFailure, whose delay the next Wait sleeps off.
 */
#include "login/connection_throttle.h"

#include <asio/experimental/as_tuple.hpp>
#include <memory>
#include <string_view>

#include "text/format.h"

namespace tarnvel::login {

namespace {

// How often a guess waiting for its turn looks whether its session is being
// ended; a turn that comes wakes it at once.
constexpr std::chrono::milliseconds kLookSlice{100};

// The IP address of a "host:port" or "[host]:port" remote address: the
// turns of an account are shared out by address.
std::string hostOf(std::string_view address) {
  // An IPv6 host has colons of its own, so the brackets bound it: [a::b]:23 gives a::b.
  if (address.starts_with('[')) {
    const auto close = address.find(']');
    if (close != std::string_view::npos) {
      return std::string(address.substr(1, close - 1));
    }
  }
  return std::string(address.substr(0, address.rfind(':')));
}

}  // namespace

void ConnectionThrottle::countFailure() {
  ++failures_;
  wait_ = FailureDelay(s_, failures_);
}

asio::awaitable<ConnectionThrottle::Turn> ConnectionThrottle::TakeTurn(
    const std::string& key, std::chrono::nanoseconds patience) {
  auto wake =
      std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
  // The callback shares ownership of the timer, so it may run after this coroutine has ended; it
  // posts the cancel because a timer must not be used from two threads at once.
  turn_ = turns_.Join(key, hostOf(peer_.RemoteAddress()), patience, [wake] {
    asio::post(wake->get_executor(), [wake] { wake->cancel(); });
  });
  const auto start = std::chrono::steady_clock::now();
  bool waited = false;
  for (;;) {
    if (peer_.Failed()) {
      turn_ = {};
      co_return Turn();
    }
    const std::chrono::nanoseconds now = peer_.Shortened(patience);
    const AccountTurns::Look look = turn_.Poll(now);
    if (look.what == AccountTurns::Look::kGo) break;
    if (look.what == AccountTurns::Look::kGiveUp) {
      countFailure();
      Logf(peer_,
           "Password check for {} from {} given up after {} waiting for the "
           "account's turn, next prompt in {}",
           key, peer_.RemoteAddress(), text::FormatDuration(now),
           text::FormatDuration(wait_));
      co_return Turn();
    }
    waited = true;
    // A hint of 30 ms sleeps 30 ms, one of 5 s only 100 ms.
    wake->expires_after(
        std::min<std::chrono::nanoseconds>(look.hint, kLookSlice));
    // as_tuple makes a cancelled wait return its error instead of throwing; either way the loop
    // polls again.
    co_await wake->async_wait(
        asio::experimental::as_tuple(asio::use_awaitable));
  }
  if (waited) {
    Logf(peer_,
         "Password check for {} from {} waited {} for the account's turn "
         "after {} recent failures",
         key, peer_.RemoteAddress(),
         text::FormatDuration(std::chrono::steady_clock::now() - start),
         turns_.Failures(key));
  }
  co_return Turn(this);
}

void ConnectionThrottle::Failed(const std::string& key) {
  const std::int64_t account = turn_.Failed();
  countFailure();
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

void ConnectionThrottle::Succeeded(const std::string&) { turn_.Succeeded(); }

asio::awaitable<void> ConnectionThrottle::Wait() {
  const std::chrono::nanoseconds d = wait_;
  // Cleared before the pause, so one failure delays one prompt only.
  wait_ = {};
  co_await Pause(d, [this] { return peer_.Failed(); });
}

bool ConnectionThrottle::Exhausted() const {
  // Zero or less sets no limit; with 3, the third failure exhausts the connection.
  return s_.maxFailures > 0 && failures_ >= s_.maxFailures;
}

}  // namespace tarnvel::login
