// The front end's side of login throttling: one connection's failures, the
// account failures shared by all connections, and the wait before the next
// prompt.
#ifndef TARNVEL_CLIENT_LOGIN_THROTTLE_H_
#define TARNVEL_CLIENT_LOGIN_THROTTLE_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "client/client.h"
#include "login/throttle.h"

namespace tarnvel::client {

// One per front end, on the client's task; settings from cfg.throttle.
class loginThrottle {
 public:
  // Counts a failed login of c to key, on this connection and for the
  // account, logs it and sets the wait before the next prompt.
  void Failed(const client& c, const std::string& key);
  // Lengthens the wait before the password prompt of key to what the
  // account's recent failures ask for, unless this connection's own last
  // failure made it wait as long, and logs a delay.
  void WaitForAccount(const client& c, const std::string& key);
  // Forgets the account's failures: its owner is in.
  void Succeeded(const std::string& key);
  // Waits out the wait set since the last call, or less once c holds an
  // error (the server ending every connection, say).
  asio::awaitable<void> Wait(const client& c);
  // Whether this connection has failed as often as it may.
  bool Exhausted() const;

 private:
  std::int64_t failures_ = 0;
  std::chrono::nanoseconds wait_{0};
  // The wait that followed this connection's last failure.
  std::chrono::nanoseconds waited_{0};
};

}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_LOGIN_THROTTLE_H_
