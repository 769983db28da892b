// The web listener's settings, worked out from the configuration.
#ifndef TARNVEL_WEB_SETTINGS_H_
#define TARNVEL_WEB_SETTINGS_H_

#include <chrono>
#include <string>
#include <vector>

#include "config/config.h"

namespace tarnvel::web {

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

  bool Enabled() const { return !port.empty(); }
};

Settings FromConfig(const config::Config& c);

}  // namespace tarnvel::web

#endif  // TARNVEL_WEB_SETTINGS_H_
