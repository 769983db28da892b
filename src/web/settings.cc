/*
 * Turns the configuration's web fields and data path into listener settings; a timeout or
 * per-address cap of zero or less leaves the default that Settings declares.
 */
#include "web/settings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>

namespace tarnvel::web {

Settings FromConfig(const config::Config& c) {
  Settings s;
  s.host = c.Web.Host;
  s.port = c.Web.Port;
  std::istringstream words(c.Web.Origins);
  for (std::string o; words >> o;) s.origins.push_back(o);
  std::filesystem::path data(c.Server.DataPath);
  std::filesystem::path dir =
      c.Web.Dir.empty() ? data / ".." / "web" : data / c.Web.Dir;
  s.dir = dir.lexically_normal().string();
  if (c.Web.Timeout > std::chrono::nanoseconds::zero()) {
    s.requestTimeout = c.Web.Timeout;
  }
  if (c.Web.MaxPerAddress > 0) {
    // The minimum is taken in 64 bits before the cast, so 1000000 becomes 256 instead of being
    // narrowed first.
    s.maxPerAddress = static_cast<int>(
        std::min<std::int64_t>(c.Web.MaxPerAddress, kMaxHttpConnections));
  }
  return s;
}

}  // namespace tarnvel::web
