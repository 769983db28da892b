// What a transport over a TCP socket does with the socket itself, so that
// every stream over one does it the same way.
#ifndef TARNVEL_NET_TCP_SOCKET_H_
#define TARNVEL_NET_TCP_SOCKET_H_

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace tarnvel::net {

// Socket options a session asks of its transport; unset ones stay as they
// are.
struct Tuning {
  std::optional<bool> keepAlive = std::nullopt;
  std::optional<bool> noDelay = std::nullopt;
  // Seconds a close may wait for unsent output to go; 0 turns lingering
  // off (the kernel then delivers it in the background).
  std::optional<int> lingerSeconds = std::nullopt;
  std::optional<int> sendBuffer = std::nullopt;
  std::optional<int> receiveBuffer = std::nullopt;
};

// The two ends of a connection as text ("host:port"); empty when unknown.
struct Ends {
  std::string local;
  std::string remote;
};

// Applies tuning to socket; an option the socket refuses is skipped.
void Tune(asio::ip::tcp::socket& socket, const Tuning& tuning);

// Shuts the receiving side of socket: a read in progress, and every later
// one, ends as at end of stream, while output still goes out.
void ShutdownReceive(asio::ip::tcp::socket& socket);

// Returns the ends of socket.
Ends EndsOf(const asio::ip::tcp::socket& socket);

// Returns the kernel's smoothed round-trip time of socket, measured from
// the handshake on; nothing where the kernel cannot tell.
std::optional<std::chrono::microseconds> RoundTripOf(
    const asio::ip::tcp::socket& socket);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_TCP_SOCKET_H_
