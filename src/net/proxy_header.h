// The header that a TCP proxy (HAProxy's PROXY protocol, versions 1 and 2)
// puts in front of a connection to say whose connection it is.
#ifndef TARNVEL_NET_PROXY_HEADER_H_
#define TARNVEL_NET_PROXY_HEADER_H_

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::net {

struct ProxyHeader {
  // Bytes the header takes at the start of the stream.
  std::size_t length = 0;
  // The client's address and port as the proxy saw them; empty for a
  // connection the proxy made on its own (v2 LOCAL, v1 UNKNOWN: health
  // checks), which keeps the proxy's own address.
  std::optional<asio::ip::address> address;
  std::uint16_t port = 0;
};

struct ProxyError {
  // True when data is a correct beginning of a header: read more.
  bool incomplete = false;
  std::string reason;
  const std::string& ToString() const { return reason; }
};

// The longest header a connection may start with: a v1 line is at most 107
// bytes; a v2 header is 16 bytes and what its length field says, which for
// addresses and the usual extensions stays far below this.
inline constexpr std::size_t kMaxProxyHeader = 536;

// Parses the header at the start of data, either version. Fails with
// incomplete set while data is a prefix of a valid header, and with a reason
// when it is not one (no signature, a malformed v1 line, an unknown v2
// version or command, addresses shorter than their family needs).
[[nodiscard]] std::expected<ProxyHeader, ProxyError> ParseProxyHeader(
    std::string_view data);

// Reads the header at the start of socket's stream by deadline, and not a
// byte beyond it, so that what follows (a telnet negotiation, a TLS hello)
// is read by the connection as if the header had never been there. Fails as
// ParseProxyHeader does, with "timeout" when the deadline passes first, or
// with the read's error.
// REQUIRES: runs on socket's executor; socket outlives the operation.
asio::awaitable<std::expected<ProxyHeader, ProxyError>> ReadProxyHeader(
    asio::ip::tcp::socket& socket,
    std::chrono::steady_clock::time_point deadline);

// A set of addresses and networks ("127.0.0.1", "10.0.0.0/8", "::1").
class AddressSet {
 public:
  // Parses entries separated by white space or commas. Fails naming the
  // first entry that is neither an address nor an address/prefix.
  [[nodiscard]] static std::expected<AddressSet, std::string> Parse(
      std::string_view text);

  bool Empty() const { return nets_.empty(); }
  // Whether a is in one of the networks; an IPv4-mapped IPv6 address counts
  // as its IPv4 address.
  bool Contains(const asio::ip::address& a) const;

 private:
  struct Net {
    asio::ip::address base;
    int prefix = 0;
  };
  std::vector<Net> nets_;
};

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_PROXY_HEADER_H_
