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

// How long a trusted proxy may take to send the header of a connection.
constexpr auto kProxyHeaderTimeout = std::chrono::seconds(5);

// The client a trusted proxy's header names, as "host:port" and host; the
// proxy's own address for a connection it made itself (a health check).
// Nothing, having logged why, when the connection does not start with a
// valid header: a proxy that should send one and does not is misconfigured,
// and taking its connections as its own would count every player as one.
asio::awaitable<std::optional<std::pair<std::string, std::string>>> viaProxy(
    tcp::socket& socket, std::string ip) {
  auto header = co_await ReadProxyHeader(
      socket, std::chrono::steady_clock::now() + kProxyHeaderTimeout);
  if (!header) {
    log::Printf(
        "Refused connection from trusted proxy {}: no valid PROXY header ({})",
        ip, header.error().reason);
    co_return std::nullopt;
  }
  if (!header->address) {
    co_return std::pair{FormatEndpoint(socket.remote_endpoint()), ip};
  }
  co_return std::pair{FormatEndpoint({*header->address, header->port}),
                      header->address->to_string()};
}

// The task of one accepted connection; admission is already decided unless
// the transport admits once it has a Conn or the client is named by a proxy.
asio::awaitable<void> serve(tcp::socket socket, std::string ip,
                            StreamFactory make, const AcceptShared* shared,
                            std::optional<Admission> admission, bool proxy,
                            AdmitAt admitAt) {
  std::optional<std::string> client;
  if (proxy) {
    auto named = co_await viaProxy(socket, ip);
    if (!named) co_return;
    client = std::move(named->first);
    ip = std::move(named->second);
    if (admitAt == AdmitAt::kAccept) {
      admission = co_await AdmitOn(shared->accepting, ip, shared->limits);
    }
  }
  // A place held already is under pressure from the first byte, the TLS
  // handshake included.
  ConnSetup setup;
  if (admission && !admission->refusal) {
    setup = [pending = &admission->pending](Conn& c) {
      UnderPressure(c, *pending);
    };
  }
  auto conn = co_await make(std::move(socket), std::move(setup));
  if (!conn) co_return;
  if (client) conn->SetRemoteAddress(std::move(*client), ip);
  if (!admission) {
    // A web proxy names its client in the request the factory read.
    if (!conn->RemoteHost().empty()) ip = conn->RemoteHost();
    admission =
        co_await AdmitOn(shared->accepting, std::move(ip), shared->limits);
    if (!admission->refusal) UnderPressure(*conn, admission->pending);
  }
  if (admission->refusal) {
    co_await Refuse(std::move(*conn), *admission->refusal);
    co_return;
  }
  co_await shared->play(std::move(*conn), std::move(admission->pending));
}

// Where an accepted connection lives.
asio::any_io_executor placeOf(asio::io_context& io,
                              const AcceptShared* shared) {
  if (shared->connectionExecutor) return shared->connectionExecutor();
  return asio::make_strand(io);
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
        placeOf(io, shared), as_tuple(asio::use_awaitable));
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
    // A proxied connection is admitted once its header names the client.
    const bool proxy =
        transport.proxied && shared->trustedProxies.Contains(remote.address());
    std::optional<Admission> admission;
    if (transport.admitAt == AdmitAt::kAccept && !proxy) {
      admission = Admit(ip, shared->limits);
    }
    auto exec = conn.get_executor();
    asio::co_spawn(exec,
                   serve(std::move(conn), std::move(ip), transport.make, shared,
                         std::move(admission), proxy, transport.admitAt),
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
