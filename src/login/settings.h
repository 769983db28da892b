// The login's settings, taken from the configuration once at start-up and
// handed to everything of the login that needs them.
#ifndef TARNVEL_LOGIN_SETTINGS_H_
#define TARNVEL_LOGIN_SETTINGS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "config/config.h"
#include "login/password_hash.h"
#include "login/throttle.h"

namespace tarnvel::login {

struct Settings {
  // The shortest account ID and password a new account may have, in bytes.
  std::int64_t accountMin = 10;
  std::int64_t passwordMin = 10;
  // How long a prompt waits for its line (Login.Timeout).
  std::chrono::nanoseconds timeout = std::chrono::minutes(1);
  // A login to an account in the game takes its character over
  // (Login.Takeover); otherwise it is refused.
  bool takeover = true;
  // The greeting followed by one line feed.
  std::string greeting;
  // The players directory: the data directory joined with "players".
  std::string playerPath;
  // The cost of a new password hash, and the hashes computed at once.
  HashCost hashCost;
  std::int64_t hashThreads = 2;
  ThrottleSettings throttle;
};

// The login's settings out of the whole configuration c. A hash cost below
// what the library accepts is raised to it, with a warning logged.
Settings SettingsFrom(const config::Config& c);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_SETTINGS_H_
