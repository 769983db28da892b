/*
 * Opens a listening TCP socket and runs the loop that gives each accepted connection a coroutine
 * of its own. Start ties the steps together: Listen opens the acceptor, AcceptLoop takes
 * connections from it and asks Admit about each, and serve, spawned on the connection's strand,
 * wraps the socket and then sends the refusal or runs the client. An exception that escapes the
 * loop or a connection's task is thrown again out of the call that runs the io_context.
 */
#include "cmd/server/listener.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <exception>
#include <utility>

#include "client/client.h"
#include "cmd/server/admission.h"
#include "log/log.h"

namespace tarnvel::server {

namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;

constexpr auto kAcceptPause = std::chrono::milliseconds(10);

// Completion handler for co_spawn: e is null when the coroutine ended normally. With
// asio::detached an escaped exception would vanish unseen.
void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

// The task of one accepted connection.
asio::awaitable<void> serve(tcp::socket socket, StreamFactory wrap,
                            Admission admission) {
  auto conn = co_await wrap(std::move(socket));
  if (!conn) co_return;
  if (admission.refusal) {
    co_await Refuse(std::move(*conn), *admission.refusal);
    co_return;
  }
  auto c = co_await client::New(std::move(*conn));
  c->pending = std::move(admission.pending);
  co_await c->Play();
}

}  // namespace

StreamFactory PlainTcp() {
  return [](tcp::socket socket) -> asio::awaitable<std::optional<net::Conn>> {
    co_return net::Conn(std::move(socket));
  };
}

std::string ListenAddress(std::string_view host, std::string_view port) {
  // Host names and IPv4 addresses hold no colon, so one marks an IPv6 literal. An empty host gives
  // ":4001".
  if (host.find(':') != std::string_view::npos) {
    return fmt::format("[{}]:{}", host, port);
  }
  return fmt::format("{}:{}", host, port);
}

std::expected<tcp::acceptor, std::string> Listen(asio::io_context& io,
                                                 const std::string& host,
                                                 const std::string& port) {
  tcp::acceptor acceptor(io);
  std::error_code ec;
  tcp::resolver resolver(io);
  // With passive, an empty host resolves to the wildcard address, so the server listens on every
  // interface.
  auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (!ec) {
    tcp::endpoint ep = results.begin()->endpoint();
    acceptor.open(ep.protocol(), ec);
    // Must precede bind: otherwise a restart can fail with "Address already in use" while old
    // connections linger in TIME_WAIT. Each step is skipped once ec is set, so the first failure
    // is the one reported.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    return std::unexpected(fmt::format(
        "listen tcp {}: {}", ListenAddress(host, port), ec.message()));
  }
  return acceptor;
}

asio::awaitable<void> AcceptLoop(tcp::acceptor& acceptor, asio::io_context& io,
                                 StreamFactory wrap) {
  for (;;) {
    // The new socket gets its own strand as executor, which co_spawn uses below. as_tuple returns
    // the error instead of throwing, so a failed accept does not end the loop. Closing the
    // acceptor also completes this wait with an error, which is why is_open is tested before ec.
    auto [ec, conn] = co_await acceptor.async_accept(
        asio::make_strand(io), as_tuple(asio::use_awaitable));
    // Closed for a shutdown: no more connections.
    if (!acceptor.is_open()) co_return;
    if (ec) {
      log::Printf("Error accepting connection: {}",
                  fmt::format("accept tcp {}: {}",
                              net::FormatEndpoint(acceptor.local_endpoint()),
                              ec.message()));
      // Out of file descriptors, accepting fails at once until a client
      // leaves: pause rather than spin.
      asio::steady_timer pause(io, kAcceptPause);
      co_await pause.async_wait(as_tuple(asio::use_awaitable));
      continue;
    }
    std::error_code rec;
    // Fails when the client has already gone; such a connection is closed without reaching Admit.
    auto remote = conn.remote_endpoint(rec);
    if (rec) {
      log::Printf("Error accepting connection: {}", rec.message());
      conn.close(rec);
      continue;
    }
    auto admission = Admit(remote.address().to_string());
    auto exec = conn.get_executor();
    asio::co_spawn(exec, serve(std::move(conn), wrap, std::move(admission)),
                   rethrow);
  }
}

std::expected<std::unique_ptr<tcp::acceptor>, std::string> Start(
    asio::io_context& io, const asio::any_io_executor& accepting,
    const std::string& host, const std::string& port, StreamFactory wrap) {
  auto acceptor = Listen(io, host, port);
  if (!acceptor) return std::unexpected(acceptor.error());
  // Moved to the heap before the loop starts, since AcceptLoop keeps a reference: returning the
  // pointer leaves the acceptor's address unchanged.
  auto owned = std::make_unique<tcp::acceptor>(std::move(*acceptor));
  asio::co_spawn(accepting, AcceptLoop(*owned, io, std::move(wrap)), rethrow);
  return owned;
}

}  // namespace tarnvel::server
