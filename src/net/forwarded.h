// The client a trusted HTTP proxy names in its request: the Forwarded
// (RFC 7239) and X-Forwarded-For header fields.
#ifndef TARNVEL_NET_FORWARDED_H_
#define TARNVEL_NET_FORWARDED_H_

#include <asio/ip/address.hpp>
#include <optional>

#include "net/http_request.h"

namespace tarnvel::net {

// The address of the client as the nearest proxy saw it: the last "for="
// of Forwarded, or else the last entry of X-Forwarded-For (each proxy
// appends the peer it got the request from, so the last entry is the one
// the trusted proxy wrote itself). Quotes, brackets and a port are taken
// off. Returns nothing when neither field names an address (absent,
// "unknown", an obfuscated name, garbage).
std::optional<asio::ip::address> ForwardedFor(const Request& request);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_FORWARDED_H_
