// Network addresses as text, and keeping them out of the log.
#ifndef TARNVEL_NET_ADDRESS_H_
#define TARNVEL_NET_ADDRESS_H_

#include <asio/ip/tcp.hpp>
#include <string>
#include <string_view>

namespace tarnvel::net {

// Formats an endpoint as host, colon and port, an IPv6 host in brackets.
std::string FormatEndpoint(const asio::ip::tcp::endpoint& ep);

// Replaces every occurrence of remote ("host:port", an IPv6 host in
// brackets) in line by "???:" and the port. A remote address without a port
// leaves line unchanged.
std::string MaskAddress(std::string_view line, std::string_view remote);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_ADDRESS_H_
