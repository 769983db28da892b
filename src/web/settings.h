// The web listener's settings, worked out from the configuration.
#ifndef TARNVEL_WEB_SETTINGS_H_
#define TARNVEL_WEB_SETTINGS_H_

#include <chrono>
#include <string>
#include <vector>

#include "config/config.h"

namespace tarnvel::web {

// The most connections at once that are still in their HTTP exchange (a
// page fetch or an upgrade not yet answered); beyond it new ones are closed
// at once. Game sessions count towards the player limit instead.
inline constexpr int kMaxHttpConnections = 256;

struct Settings {
  // Off when port is empty.
  std::string host;
  std::string port;
  // Web.Origins split at white space.
  std::vector<std::string> origins;
  // The page's folder: Web.Dir, relative to the data directory unless
  // absolute; "../web" from the data directory when Web.Dir is empty.
  std::string dir;
  // How long a request head may take to arrive: Web.Timeout, 10s when 0
  // or less.
  std::chrono::nanoseconds requestTimeout{std::chrono::seconds(10)};
  // Connections from one address at once in their HTTP exchange:
  // Web.MaxPerAddress, 16 when 0 or less.
  int maxPerAddress = 16;

  bool Enabled() const { return !port.empty(); }
};

Settings FromConfig(const config::Config& c);

}  // namespace tarnvel::web

#endif  // TARNVEL_WEB_SETTINGS_H_
