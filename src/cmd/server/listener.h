// Listening on an address and the accept loop, for any transport.
#ifndef TARNVEL_CMD_SERVER_LISTENER_H_
#define TARNVEL_CMD_SERVER_LISTENER_H_

#include <asio.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/conn.h"

namespace tarnvel::server {

// Turns an accepted socket into the connection a client plays on: at once
// for plain TCP, after a handshake for TLS. Returns nothing when there is no
// client to run (a failed handshake, which the factory logs itself). Runs on
// the connection's own strand, never in the accept loop.
using StreamFactory = std::function<asio::awaitable<std::optional<net::Conn>>(
    asio::ip::tcp::socket)>;

// The factory of plain TCP connections.
StreamFactory PlainTcp();

// Forms the listening address: host, a colon and port, an IPv6 literal host
// in brackets ("[::1]:4001").
std::string ListenAddress(std::string_view host, std::string_view port);

// Resolves host and port and opens, binds and listens on the first address.
// The error text names the address, like
// "listen tcp 127.0.0.1:4001: Address already in use".
[[nodiscard]] std::expected<asio::ip::tcp::acceptor, std::string> Listen(
    asio::io_context& io, const std::string& host, const std::string& port);

// Accepts connections on acceptor for ever. Each one is admitted or refused
// (Admit) here, then handed to a task of its own on a strand of its own,
// which wraps it with wrap and runs the client, or writes the refusal over
// the wrapped stream (so that a TLS client can read it). The loop never
// waits on a client. Accept errors are logged and the loop goes on; it ends
// when acceptor is closed.
// REQUIRES: every accept loop of the process runs on one strand (the quota
// keeps no lock); acceptor outlives the loop.
asio::awaitable<void> AcceptLoop(asio::ip::tcp::acceptor& acceptor,
                                 asio::io_context& io, StreamFactory wrap);

// Listens on host and port and starts an accept loop over it on accepting,
// the strand of every accept loop, wrapping each connection with wrap.
// Returns the acceptor, which must live as long as the loop runs, or
// Listen's error.
[[nodiscard]] std::expected<std::unique_ptr<asio::ip::tcp::acceptor>,
                            std::string>
Start(asio::io_context& io, const asio::any_io_executor& accepting,
      const std::string& host, const std::string& port, StreamFactory wrap);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_LISTENER_H_
