#include "cmd/server/web_listener.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <ctime>
#include <exception>
#include <utility>

#include "client/client.h"
#include "cmd/server/admission.h"
#include "cmd/server/listener.h"
#include "log/log.h"
#include "net/http_request.h"
#include "net/ws_stream.h"

namespace tarnvel::server {

namespace {

using asio::use_awaitable;
using asio::experimental::as_tuple;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Strand = asio::any_io_executor;

constexpr auto kAcceptPause = std::chrono::milliseconds(10);
// After a response the peer gets this long to close its side, so that
// closing ours does not reset a response it is still reading.
constexpr auto kLingerAfterResponse = std::chrono::seconds(2);
// A response or the upgrade's answer that the peer does not take in this
// time is given up.
constexpr auto kResponseTimeout = std::chrono::seconds(10);

std::atomic<int> httpConnections{0};

void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

// Counts a connection in its HTTP exchange for as long as it lasts.
class HttpSlot {
 public:
  HttpSlot() : held_(httpConnections.fetch_add(1) < kMaxHttpConnections) {
    if (!held_) httpConnections.fetch_sub(1);
  }
  ~HttpSlot() { Release(); }
  HttpSlot(const HttpSlot&) = delete;
  HttpSlot& operator=(const HttpSlot&) = delete;
  bool Held() const { return held_; }
  void Release() {
    if (held_) httpConnections.fetch_sub(1);
    held_ = false;
  }

 private:
  bool held_;
};

// Reads until socket delivers a whole request head or deadline passes.
// Returns the bytes read (the head and whatever followed it), or the status
// to refuse with: 408 on time-out, 431 when no head ends within the cap, 0
// when the peer went away.
asio::awaitable<std::expected<std::string, int>> readHead(
    tcp::socket& socket, std::chrono::steady_clock::time_point deadline) {
  std::string buf;
  char chunk[1024];
  asio::steady_timer timer(socket.get_executor(), deadline);
  while (!net::HeadLength(buf)) {
    if (buf.size() > net::kMaxHeadBytes) co_return std::unexpected(431);
    auto r = co_await (
        socket.async_read_some(asio::buffer(chunk), as_tuple(use_awaitable)) ||
        timer.async_wait(as_tuple(use_awaitable)));
    if (r.index() == 1) co_return std::unexpected(408);
    auto [ec, n] = std::get<0>(r);
    if (ec) co_return std::unexpected(0);
    buf.append(chunk, n);
  }
  co_return buf;
}

// Writes data within deadline; errors are ignored.
asio::awaitable<void> writeWithin(
    tcp::socket& socket, std::string_view data,
    std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer timer(socket.get_executor(), deadline);
  co_await (
      asio::async_write(socket, asio::buffer(data), as_tuple(use_awaitable)) ||
      timer.async_wait(as_tuple(use_awaitable)));
}

// Ends an HTTP exchange: the response, our side shut, and a short wait for
// the peer to close its own.
asio::awaitable<void> respondAndClose(tcp::socket& socket,
                                      std::string_view response) {
  auto now = std::chrono::steady_clock::now();
  co_await writeWithin(socket, response, now + kResponseTimeout);
  std::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  asio::steady_timer timer(socket.get_executor(), now + kLingerAfterResponse);
  char sink[256];
  for (;;) {
    auto r = co_await (
        socket.async_read_some(asio::buffer(sink), as_tuple(use_awaitable)) ||
        timer.async_wait(as_tuple(use_awaitable)));
    if (r.index() == 1 || std::get<0>(std::get<0>(r))) break;
  }
  socket.close(ec);
}

std::string remoteOf(const tcp::socket& socket) {
  std::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  return ec ? std::string() : net::FormatEndpoint(ep);
}

void logRefusal(const tcp::socket& socket, const net::HttpError& e) {
  std::string remote = remoteOf(socket);
  std::string line =
      fmt::format("Web session refused for {}: {}", remote, e.reason);
  if (!client::cfg.logClient) line = net::MaskAddress(line, remote);
  log::Line(line);
}

// Turns an accepted upgrade into a game session, or into the refusal the
// accept loops would have sent it.
asio::awaitable<void> session(tcp::socket socket, std::string early,
                              Strand accepting, std::string key) {
  std::error_code ec;
  std::string ip = socket.remote_endpoint(ec).address().to_string();
  // Decided by the accept loops' own step, on their strand.
  auto admission = co_await AdmitOn(std::move(accepting), std::move(ip));
  co_await writeWithin(socket, net::UpgradeResponse(key),
                       std::chrono::steady_clock::now() + kResponseTimeout);
  net::Conn conn(
      std::make_unique<net::WsStream>(std::move(socket), std::move(early)));
  if (admission.refusal) {
    co_await Refuse(std::move(conn), *admission.refusal);
    co_return;
  }
  auto c = co_await client::New(std::move(conn));
  c->pending = std::move(admission.pending);
  co_await c->Play();
}

asio::awaitable<void> serveHttp(tcp::socket socket, const WebListener* listener,
                                Strand accepting) {
  HttpSlot slot;
  if (!slot.Held()) {
    std::error_code ec;
    socket.close(ec);
    co_return;
  }
  auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          listener->requestTimeout);
  auto got = co_await readHead(socket, deadline);
  if (!got) {
    if (got.error() != 0) {
      co_await respondAndClose(
          socket, web::ErrorResponse(got.error(), std::time(nullptr)));
    }
    co_return;
  }
  std::size_t len = *net::HeadLength(*got);
  auto request = net::ParseRequestHead(std::string_view(*got).substr(0, len));
  if (!request) {
    co_await respondAndClose(
        socket, web::ErrorResponse(request.error().status, std::time(nullptr)));
    co_return;
  }
  if (request->path != web::kSessionPath) {
    co_await respondAndClose(
        socket, listener->site->Respond(*request, std::time(nullptr)));
    co_return;
  }
  auto key = net::CheckUpgrade(*request, listener->origins);
  if (!key) {
    if (key.error().status == 403) logRefusal(socket, key.error());
    std::string_view extra =
        key.error().status == 426 ? "Sec-WebSocket-Version: 13\r\n" : "";
    co_await respondAndClose(
        socket,
        web::ErrorResponse(key.error().status, std::time(nullptr), extra));
    co_return;
  }
  slot.Release();
  co_await session(std::move(socket), got->substr(len), accepting,
                   std::move(*key));
}

}  // namespace

std::expected<std::optional<WebListener>, std::string> OpenWebListener(
    asio::io_context& io, const web::Settings& settings) {
  if (!settings.Enabled()) return std::nullopt;
  auto acceptor = Listen(io, settings.host, settings.port);
  if (!acceptor) return std::unexpected(acceptor.error());
  int port = acceptor->local_endpoint().port();
  std::vector<std::string> missing;
  auto site =
      std::make_shared<const web::Site>(web::Site::Load(settings.dir, missing));
  for (const auto& m : missing) {
    log::Printf("Web client file missing (run scripts/setup): {}", m);
  }
  net::OriginPolicy origins{net::ListenerOrigins(settings.host, port)};
  origins.allowed.insert(origins.allowed.end(), settings.origins.begin(),
                         settings.origins.end());
  log::Printf("Web client on http://{}/",
              ListenAddress(settings.host, std::to_string(port)));
  return WebListener{std::move(*acceptor), std::move(site), std::move(origins),
                     settings.requestTimeout};
}

asio::awaitable<void> WebAcceptLoop(WebListener& listener, asio::io_context& io,
                                    asio::any_io_executor accepting) {
  for (;;) {
    auto [ec, socket] = co_await listener.acceptor.async_accept(
        asio::make_strand(io), as_tuple(use_awaitable));
    if (ec) {
      log::Printf(
          "Error accepting connection: {}",
          fmt::format("accept tcp {}: {}",
                      net::FormatEndpoint(listener.acceptor.local_endpoint()),
                      ec.message()));
      asio::steady_timer pause(io, kAcceptPause);
      co_await pause.async_wait(as_tuple(use_awaitable));
      continue;
    }
    auto exec = socket.get_executor();
    asio::co_spawn(exec, serveHttp(std::move(socket), &listener, accepting),
                   rethrow);
  }
}

bool StartWeb(asio::io_context& io, const asio::any_io_executor& accepting,
              const config::Config& conf,
              std::unique_ptr<WebListener>& holder) {
  auto web = OpenWebListener(io, web::FromConfig(conf));
  if (!web) {
    log::Printf("Error setting up web listener: {}", web.error());
    return false;
  }
  if (!*web) return true;
  holder = std::make_unique<WebListener>(std::move(**web));
  asio::co_spawn(accepting, WebAcceptLoop(*holder, io, accepting), rethrow);
  return true;
}

}  // namespace tarnvel::server
