/*
 * Turns socket endpoints into text and hides such an address inside a log line. Both functions use
 * the same host:port form, so what FormatEndpoint returns can serve as MaskAddress's remote.
 */
#include "net/address.h"

#include <fmt/format.h>

namespace tarnvel::net {

std::string FormatEndpoint(const asio::ip::tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

std::string MaskAddress(std::string_view line, std::string_view remote) {
  // The last colon splits off the port, so those inside "[::1]:5000" stay with the host.
  auto colon = remote.rfind(':');
  if (colon == std::string_view::npos || remote.empty()) {
    return std::string(line);
  }
  std::string port(remote.substr(colon + 1));
  std::string_view host = remote.substr(0, colon);
  if (host.empty() || port.empty()) return std::string(line);
  std::string replacement = "???:" + port;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto hit = line.find(remote, pos);
    if (hit == std::string_view::npos) break;
    out.append(line.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + remote.size();
  }
  out.append(line.substr(pos));
  return out;
}

}  // namespace tarnvel::net
