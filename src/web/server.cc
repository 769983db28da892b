#include "web/server.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log.h"
#include "net/address.h"
#include "net/forwarded.h"
#include "net/http_request.h"
#include "net/tcp_socket.h"
#include "net/watchdog.h"
#include "net/ws_stream.h"

namespace tarnvel::web {

namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;
using Clock = net::Watchdog::Clock;

// After a response the peer gets this long to close its side, so that
// closing ours does not reset a response it is still reading.
constexpr auto kLingerAfterResponse = std::chrono::seconds(2);
// A response or the upgrade's answer that the peer does not take in this
// time is given up.
constexpr auto kResponseTimeout = std::chrono::seconds(10);

}  // namespace

// The socket of a connection in its HTTP exchange, its reads and writes
// under deadlines kept by the connection's watchdog. A read or write cut by
// its deadline fails with timed_out.
class Server::Exchanging {
 public:
  explicit Exchanging(tcp::socket& socket)
      : socket_(socket), watchdog_(socket.get_executor()) {}

  asio::awaitable<net::IoResult> Read(asio::mutable_buffer buf,
                                      Clock::time_point deadline) {
    auto [ec, n] = co_await socket_.async_read_some(
        buf, asio::bind_cancellation_slot(
                 watchdog_.Start(net::Watchdog::kRead, deadline),
                 as_tuple(asio::use_awaitable)));
    if (watchdog_.Finish(net::Watchdog::kRead) && ec) {
      ec = asio::error::timed_out;
    }
    co_return net::IoResult{ec, n};
  }

  // Writes data before deadline; errors are ignored.
  asio::awaitable<void> Write(std::string_view data,
                              Clock::time_point deadline) {
    co_await asio::async_write(
        socket_, asio::buffer(data),
        asio::bind_cancellation_slot(
            watchdog_.Start(net::Watchdog::kWrite, deadline),
            as_tuple(asio::use_awaitable)));
    watchdog_.Finish(net::Watchdog::kWrite);
  }

  // Reads until a whole request head has come or deadline passes. Returns
  // the bytes read (the head and whatever followed it), or the status to
  // refuse with: 408 on time-out, 431 when no head ends within the cap, 0
  // when the peer went away.
  asio::awaitable<std::expected<std::string, int>> ReadHead(
      Clock::time_point deadline) {
    std::string buf;
    char chunk[1024];
    while (!net::HeadLength(buf)) {
      if (buf.size() > net::kMaxHeadBytes) co_return std::unexpected(431);
      auto [ec, n] = co_await Read(asio::buffer(chunk), deadline);
      if (ec == asio::error::timed_out) co_return std::unexpected(408);
      if (ec) co_return std::unexpected(0);
      buf.append(chunk, n);
    }
    co_return buf;
  }

  // Ends the exchange: the response, our side shut, and a short wait for
  // the peer to close its own.
  asio::awaitable<void> RespondAndClose(std::string_view response) {
    const auto now = Clock::now();
    co_await Write(response, now + kResponseTimeout);
    std::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    char sink[256];
    for (;;) {
      auto [rec, n] =
          co_await Read(asio::buffer(sink), now + kLingerAfterResponse);
      if (rec) break;
    }
    socket_.close(ec);
  }

 private:
  tcp::socket& socket_;
  net::Watchdog watchdog_;
};

namespace {

void logRefusal(const std::string& remote, const net::HttpError& e,
                bool logClient) {
  std::string line =
      fmt::format("Web session refused for {}: {}", remote, e.reason);
  if (!logClient) line = net::MaskAddress(line, remote);
  log::Line(line);
}

}  // namespace

class Server::Slot {
 public:
  enum State { kHeld, kFull, kAddressFull };

  // An empty address is counted only against the overall limit.
  Slot(Server& server, std::string address)
      : server_(server), address_(std::move(address)) {
    if (server_.exchanges_.fetch_add(1) >= kMaxHttpConnections) {
      server_.exchanges_.fetch_sub(1);
      state_ = kFull;
      return;
    }
    if (address_.empty()) return;
    std::lock_guard lock(server_.mu_);
    int& held = server_.byAddress_[address_];
    if (held >= server_.options_.maxPerAddress) {
      if (held == 0) server_.byAddress_.erase(address_);
      server_.exchanges_.fetch_sub(1);
      state_ = kAddressFull;
      return;
    }
    ++held;
  }
  ~Slot() {
    if (state_ != kHeld) return;
    if (!address_.empty()) {
      std::lock_guard lock(server_.mu_);
      auto it = server_.byAddress_.find(address_);
      if (--it->second == 0) server_.byAddress_.erase(it);
    }
    server_.exchanges_.fetch_sub(1);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  State Got() const { return state_; }

 private:
  Server& server_;
  std::string address_;
  State state_ = kHeld;
};

ServerOptions Server::Options(const Settings& settings, int port,
                              bool logClient, net::AddressSet trustedProxies) {
  std::vector<std::string> missing;
  auto site = std::make_shared<const Site>(Site::Load(settings.dir, missing));
  for (const auto& m : missing) {
    log::Printf("Web client file missing (run scripts/setup): {}", m);
  }
  net::OriginPolicy origins{net::ListenerOrigins(settings.host, port)};
  origins.allowed.insert(origins.allowed.end(), settings.origins.begin(),
                         settings.origins.end());
  return ServerOptions{std::move(site),         std::move(origins),
                       settings.requestTimeout, logClient,
                       settings.maxPerAddress,  std::move(trustedProxies)};
}

asio::awaitable<std::optional<net::Conn>> Server::Exchange(tcp::socket socket) {
  std::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  const bool proxy = !ec && options_.trustedProxies.Contains(remote.address());
  // A trusted proxy's connections are each another client: counted only
  // against the listener's overall limit.
  Slot slot(*this, ec || proxy ? std::string() : remote.address().to_string());
  if (slot.Got() == Slot::kFull) {
    socket.close(ec);
    co_return std::nullopt;
  }
  Exchanging x(socket);
  if (slot.Got() == Slot::kAddressFull) {
    co_await x.RespondAndClose(
        ErrorResponse(503, std::time(nullptr),
                      fmt::format("Retry-After: {}\r\n", retryAfter())));
    co_return std::nullopt;
  }
  auto got = co_await x.ReadHead(
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(options_.requestTimeout));
  if (!got) {
    if (got.error() != 0) {
      co_await x.RespondAndClose(
          ErrorResponse(got.error(), std::time(nullptr)));
    }
    co_return std::nullopt;
  }
  co_return co_await answer(socket, x, std::move(*got));
}

asio::awaitable<std::optional<net::Conn>> Server::answer(tcp::socket& socket,
                                                         Exchanging& x,
                                                         std::string got) {
  std::size_t len = *net::HeadLength(got);
  auto request = net::ParseRequestHead(std::string_view(got).substr(0, len));
  if (!request) {
    co_await x.RespondAndClose(
        ErrorResponse(request.error().status, std::time(nullptr)));
    co_return std::nullopt;
  }
  if (request->path != kSessionPath) {
    co_await x.RespondAndClose(
        options_.site->Respond(*request, std::time(nullptr)));
    co_return std::nullopt;
  }
  auto key = net::CheckUpgrade(*request, options_.origins);
  if (!key) {
    if (key.error().status == 403) {
      logRefusal(net::EndsOf(socket).remote, key.error(), options_.logClient);
    }
    std::string_view extra =
        key.error().status == 426 ? "Sec-WebSocket-Version: 13\r\n" : "";
    co_await x.RespondAndClose(
        ErrorResponse(key.error().status, std::time(nullptr), extra));
    co_return std::nullopt;
  }
  co_await x.Write(net::UpgradeResponse(*key), Clock::now() + kResponseTimeout);
  std::optional<asio::ip::address> client;
  std::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (!ec && options_.trustedProxies.Contains(remote.address())) {
    client = net::ForwardedFor(*request);
  }
  net::Conn conn(
      std::make_unique<net::WsStream>(std::move(socket), got.substr(len)));
  if (client) {
    conn.SetRemoteAddress(net::FormatEndpoint({*client, 0}),
                          client->to_string());
  }
  co_return conn;
}

long Server::retryAfter() const {
  auto s = std::chrono::ceil<std::chrono::seconds>(options_.requestTimeout);
  return std::max<long>(1, static_cast<long>(s.count()));
}

net::Transport WebTransport(std::shared_ptr<Server> server) {
  // Admitted once the Conn is made, a web session gets no setup here: the
  // listener puts it under pressure once it holds its place.
  return net::Transport{
      [server = std::move(server)](tcp::socket socket, net::ConnSetup) {
        return server->Exchange(std::move(socket));
      },
      net::AdmitAt::kConn};
}

}  // namespace tarnvel::web
