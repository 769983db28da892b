/*
 * Builds the login settings from the configuration, copying most values as they are and deriving
 * the rest: the greeting gets a closing newline, the player directory is placed below the data
 * path, and the hash cost is raised where it is too low. A raised cost is logged as a warning and
 * does not stop the start.
 */
#include "login/settings.h"

#include <algorithm>
#include <filesystem>

#include "log/log.h"

namespace tarnvel::login {

namespace {

// The configured cost, raised to the least the library accepts.
HashCost hashCost(const config::Login& l) {
  // The larger value is picked while both are signed; cast first, a negative setting would become
  // a huge cost.
  HashCost cost{static_cast<std::uint64_t>(std::max<std::int64_t>(
                    l.HashIterations, kLeastCost.iterations)),
                static_cast<std::uint64_t>(std::max<std::int64_t>(
                    l.HashMemory, kLeastCost.memoryKiB))};
  if (cost.iterations != std::uint64_t(l.HashIterations) ||
      cost.memoryKiB != std::uint64_t(l.HashMemory)) {
    log::Printf("WARNING: Password hash cost raised to {} iterations, {} KiB",
                cost.iterations, cost.memoryKiB);
  }
  return cost;
}

}  // namespace

Settings SettingsFrom(const config::Config& c) {
  Settings s;
  s.accountMin = c.Login.AccountLength;
  s.passwordMin = c.Login.PasswordLength;
  s.timeout = c.Login.Timeout;
  s.takeover = c.Login.Takeover;
  s.greeting = c.Greeting + "\n";
  s.playerPath =
      (std::filesystem::path(c.Server.DataPath) / "players").string();
  s.hashCost = hashCost(c.Login);
  s.hashThreads = c.Login.HashThreads;
  s.throttle = ThrottleSettings{c.Login.FailDelay, c.Login.FailDelayMax,
                                c.Login.MaxFailures, c.Login.FailMemory};
  return s;
}

}  // namespace tarnvel::login
