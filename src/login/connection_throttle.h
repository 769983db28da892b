// The front end's side of login throttling: one connection's failures, the
// account failures shared by all connections, and the wait before the next
// prompt.
#ifndef TARNVEL_LOGIN_CONNECTION_THROTTLE_H_
#define TARNVEL_LOGIN_CONNECTION_THROTTLE_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "login/peer.h"
#include "login/throttle.h"

namespace tarnvel::login {

// One per front end, on the session's task. settings and peer must outlive
// it.
class ConnectionThrottle {
 public:
  ConnectionThrottle(const ThrottleSettings& settings, const Peer& peer)
      : s_(settings), peer_(peer) {}

  // Counts a failed login to key, on this connection and for the account,
  // logs it and sets the wait before the next prompt.
  void Failed(const std::string& key);
  // Lengthens the wait before the password prompt of key to what the
  // account's recent failures ask for, unless this connection's own last
  // failure made it wait as long, and logs a delay.
  void WaitForAccount(const std::string& key);
  // Forgets the account's failures: its owner is in.
  void Succeeded(const std::string& key);
  // Waits out the wait set since the last call, or less once the peer has
  // failed (the server ending every connection, say).
  asio::awaitable<void> Wait();
  // Whether this connection has failed as often as it may.
  bool Exhausted() const;

 private:
  const ThrottleSettings& s_;
  const Peer& peer_;
  std::int64_t failures_ = 0;
  std::chrono::nanoseconds wait_{0};
  // The wait that followed this connection's last failure.
  std::chrono::nanoseconds waited_{0};
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_CONNECTION_THROTTLE_H_
