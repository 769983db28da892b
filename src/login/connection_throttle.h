// The front end's side of login throttling: one connection's failures and
// the wait before its next prompt, and its guesses taking their turn at the
// account they are for.
#ifndef TARNVEL_LOGIN_CONNECTION_THROTTLE_H_
#define TARNVEL_LOGIN_CONNECTION_THROTTLE_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "login/account_turns.h"
#include "login/peer.h"
#include "login/throttle.h"

namespace tarnvel::login {

// One per front end, on the session's task. settings, turns and peer must
// outlive it.
class ConnectionThrottle {
 public:
  ConnectionThrottle(const ThrottleSettings& settings, AccountTurns& turns,
                     const Peer& peer)
      : s_(settings), turns_(turns), peer_(peer) {}

  // Ends the turn taken, if it is still held, when it goes.
  class [[nodiscard]] Turn {
   public:
    Turn() = default;
    explicit Turn(ConnectionThrottle* t) : t_(t) {}
    Turn(Turn&& other) noexcept : t_(std::exchange(other.t_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (t_) t_->turn_ = {};
    }
    // Whether the turn came.
    explicit operator bool() const { return t_ != nullptr; }

   private:
    ConnectionThrottle* t_ = nullptr;
  };

  // Waits for the turn of a guess at key: until no other connection's
  // check of key is in flight and the delay key's failures earned has
  // passed. Gives up once patience (as the peer shortens it) has passed,
  // counting a failure of this connection (the password was never
  // checked), or once the peer has failed; the Turn returned is then empty.
  asio::awaitable<Turn> TakeTurn(const std::string& key,
                                 std::chrono::nanoseconds patience);
  // Counts a failed login to key, on this connection and, ending the turn
  // held, for the account; logs it and sets the wait before the next
  // prompt.
  void Failed(const std::string& key);
  // Forgets the account's failures, ending the turn held: its owner is in.
  void Succeeded(const std::string& key);
  // Waits out the wait set since the last call, or less once the peer has
  // failed (the server ending every connection, say).
  asio::awaitable<void> Wait();
  // Whether this connection has failed as often as it may.
  bool Exhausted() const;

 private:
  // Counts one more failure of this connection and sets the next wait.
  void countFailure();

  const ThrottleSettings& s_;
  AccountTurns& turns_;
  const Peer& peer_;
  std::int64_t failures_ = 0;
  std::chrono::nanoseconds wait_{0};
  AccountTurns::Ticket turn_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_CONNECTION_THROTTLE_H_
