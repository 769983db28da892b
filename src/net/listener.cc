#include "net/listener.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <exception>
#include <utility>

#include "log/log.h"

namespace tarnvel::net {

namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;

constexpr auto kAcceptPause = std::chrono::milliseconds(10);

void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

// The task of one accepted connection; admission is already decided unless
// the transport admits once it has a Conn.
asio::awaitable<void> serve(tcp::socket socket, std::string ip,
                            StreamFactory make, const AcceptShared* shared,
                            std::optional<Admission> admission) {
  auto conn = co_await make(std::move(socket));
  if (!conn) co_return;
  if (!admission) {
    admission =
        co_await AdmitOn(shared->accepting, std::move(ip), shared->limits);
  }
  if (admission->refusal) {
    co_await Refuse(std::move(*conn), *admission->refusal);
    co_return;
  }
  co_await shared->play(std::move(*conn), std::move(admission->pending));
}

}  // namespace

std::string ListenAddress(std::string_view host, std::string_view port) {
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
  auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (!ec) {
    tcp::endpoint ep = results.begin()->endpoint();
    acceptor.open(ep.protocol(), ec);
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
                                 Transport transport,
                                 const AcceptShared* shared) {
  // Named once: the address is gone from a closed acceptor.
  const std::string local = FormatEndpoint(acceptor.local_endpoint());
  for (;;) {
    auto [ec, conn] = co_await acceptor.async_accept(
        asio::make_strand(io), as_tuple(asio::use_awaitable));
    // Closed for a shutdown: no more connections.
    if (!acceptor.is_open()) co_return;
    if (ec) {
      log::Printf("Error accepting connection: {}",
                  fmt::format("accept tcp {}: {}", local, ec.message()));
      // Out of file descriptors, accepting fails at once until a client
      // leaves: pause rather than spin.
      asio::steady_timer pause(io, kAcceptPause);
      co_await pause.async_wait(as_tuple(asio::use_awaitable));
      continue;
    }
    std::error_code rec;
    auto remote = conn.remote_endpoint(rec);
    if (rec) {
      log::Printf("Error accepting connection: {}", rec.message());
      conn.close(rec);
      continue;
    }
    std::string ip = remote.address().to_string();
    std::optional<Admission> admission;
    if (transport.admitAt == AdmitAt::kAccept) {
      admission = Admit(ip, shared->limits);
    }
    auto exec = conn.get_executor();
    asio::co_spawn(exec,
                   serve(std::move(conn), std::move(ip), transport.make, shared,
                         std::move(admission)),
                   rethrow);
  }
}

std::expected<Acceptor, std::string> Start(asio::io_context& io,
                                           const AcceptShared* shared,
                                           const std::string& host,
                                           const std::string& port,
                                           Transport transport) {
  auto acceptor = Listen(io, host, port);
  if (!acceptor) return std::unexpected(acceptor.error());
  auto owned = std::make_unique<tcp::acceptor>(std::move(*acceptor));
  asio::co_spawn(shared->accepting,
                 AcceptLoop(*owned, io, std::move(transport), shared), rethrow);
  return owned;
}

}  // namespace tarnvel::net
