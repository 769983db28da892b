// The opening handshake of a WebSocket connection (RFC 6455, section 4).
#ifndef TARNVEL_NET_HANDSHAKE_H_
#define TARNVEL_NET_HANDSHAKE_H_

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_request.h"

namespace tarnvel::net {

// Returns the Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key:
// the Base64 of the SHA-1 digest of the key followed by the protocol's GUID.
std::string AcceptKey(std::string_view key);

// Who may open a game session from a browser page. A page's Origin must be
// one of allowed (each "scheme://host:port", compared without regard to
// case). A request without an Origin does not come from a page in a browser
// (which always sends one) and is let through: the check exists so that
// another site's page cannot play on the visitor's behalf.
struct OriginPolicy {
  std::vector<std::string> allowed;

  bool Allows(std::optional<std::string_view> origin) const;
};

// Returns the origins of a listener at host and port: "http://host:port",
// an IPv6 host in brackets.
std::vector<std::string> ListenerOrigins(std::string_view host, int port);

// Checks that request asks for a WebSocket upgrade that this server accepts:
// GET over HTTP/1.1 with Host, "Upgrade: websocket", a Connection field
// holding "Upgrade", version 13 and a key of 16 Base64-encoded bytes, from an
// origin the policy allows. Returns the key, or the refusal: 400 for a
// malformed upgrade, 403 for an origin refused, 426 for another version.
[[nodiscard]] std::expected<std::string, HttpError> CheckUpgrade(
    const Request& request, const OriginPolicy& origins);

// The 101 response that completes the handshake for key.
std::string UpgradeResponse(std::string_view key);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_HANDSHAKE_H_
