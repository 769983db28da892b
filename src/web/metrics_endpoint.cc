/*
 * Answers scrapes over HTTP. Start resolves the address, opens the listening socket and spawns
 * accept(), which spawns a serve() for each connection it admits. serve() reads until the request
 * head is complete, sends what MetricsResponse makes of it and closes the connection. The two
 * coroutines share inFlight_: accept() adds to it and serve() subtracts when done. MetricsResponse
 * itself does no network work.
 */
#include "web/metrics_endpoint.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <string>
#include <utility>

#include "metrics/exposition.h"
#include "net/conn.h"
#include "net/http_request.h"

namespace tarnvel::web {
namespace {

constexpr auto kScrapeDeadline = std::chrono::seconds(5);

// Content-Length gives the size of body even when withBody is false, as a HEAD answer describes
// what GET would send. extra holds whole header lines, each with its own \r\n, since the
// Connection line follows it directly.
std::string response(std::string_view status, std::string_view type,
                     std::string_view body, bool withBody,
                     std::string_view extra = {}) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}"
      "Connection: close\r\n\r\n{}",
      status, type, body.size(), extra, withBody ? body : std::string_view());
}

std::string_view reason(int status) {
  switch (status) {
    case 431:
      return "431 Request Header Fields Too Large";
    case 505:
      return "505 HTTP Version Not Supported";
    default:
      return "400 Bad Request";
  }
}

}  // namespace

std::string MetricsResponse(std::string_view head,
                            const metrics::Registry& registry) {
  constexpr std::string_view kText = "text/plain; charset=utf-8";
  auto request = net::ParseRequestHead(head);
  if (!request) {
    return response(reason(request.error().status), kText,
                    request.error().reason + "\n", true);
  }
  const bool head_only = request->method == "HEAD";
  // The method is checked before the path, so a POST to an unknown path gets 405, not 404.
  if (request->method != "GET" && !head_only) {
    return response("405 Method Not Allowed", kText, "Use GET.\n", true,
                    "Allow: GET, HEAD\r\n");
  }
  if (request->path != "/metrics") {
    return response("404 Not Found", kText, "Metrics are at /metrics.\n",
                    !head_only);
  }
  return response("200 OK", metrics::kContentType, metrics::Expose(registry),
                  !head_only);
}

MetricsEndpoint::MetricsEndpoint(asio::io_context& io,
                          asio::ip::tcp::acceptor acceptor,
                          const metrics::Registry& registry)
    : io_(io),
      acceptor_(std::move(acceptor)),
      registry_(registry),
      inFlight_(std::make_shared<std::atomic<int>>(0)) {}

std::expected<std::unique_ptr<MetricsEndpoint>, std::string>
MetricsEndpoint::Start(asio::io_context& io, std::string_view host,
                       std::string_view port,
                       const metrics::Registry& registry) {
  std::error_code ec;
  asio::ip::tcp::resolver resolver(io);
  auto found = resolver.resolve(host, port, ec);
  if (ec || found.empty()) {
    return std::unexpected(fmt::format("resolve {}:{}: {}", host, port,
                                       ec ? ec.message() : "no address"));
  }
  asio::ip::tcp::acceptor acceptor(asio::make_strand(io));
  const auto ep = found.begin()->endpoint();
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected(fmt::format("listen tcp {}: {}",
                                       net::FormatEndpoint(ep), ec.message()));
  }
  std::unique_ptr<MetricsEndpoint> e(
      new MetricsEndpoint(io, std::move(acceptor), registry));
  asio::co_spawn(e->acceptor_.get_executor(), e->accept(), asio::detached);
  return e;
}

void MetricsEndpoint::Close() {
  // The close runs on the strand that accept() runs on, so the two do not touch the acceptor at
  // once. The handler holds a bare this, so the endpoint must still exist when it runs.
  asio::post(acceptor_.get_executor(), [this] {
    std::error_code ec;
    acceptor_.close(ec);
  });
}

std::string MetricsEndpoint::Address() const {
  std::error_code ec;
  return net::FormatEndpoint(acceptor_.local_endpoint(ec));
}

asio::awaitable<void> MetricsEndpoint::accept() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(
        asio::make_strand(io_),
        asio::experimental::as_tuple(asio::use_awaitable));
    // A connection may have been accepted just before the acceptor was closed; then ec is clear
    // and only the is_open() test ends the loop.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ec) continue;
    // Only this coroutine adds to the counter, so checking first and adding afterwards cannot
    // exceed the limit.
    if (inFlight_->load() >= kMaxScrapes) continue;  // the socket closes here
    inFlight_->fetch_add(1);
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> MetricsEndpoint::serve(asio::ip::tcp::socket socket) {
  // From here on the coroutine uses its own copy of the pointer and the registry itself, not the
  // endpoint's members.
  auto inFlight = inFlight_;
  const metrics::Registry& registry = registry_;
  net::Conn conn(std::move(socket));
  // Reading and writing share one point in time, so a slow request leaves less time for the
  // response.
  const auto deadline = net::Clock::now() + kScrapeDeadline;
  conn.SetReadDeadline(deadline);
  conn.SetWriteDeadline(deadline);
  std::string head;
  char buf[1024];
  // The size is tested before each read, so head can pass kMaxHeadBytes by at most one buffer,
  // 1024 bytes.
  while (!net::HeadLength(head) && head.size() <= net::kMaxHeadBytes) {
    auto n = co_await conn.Read(buf);
    if (!n) break;
    head.append(buf, *n);
  }
  if (net::HeadLength(head) || head.size() > net::kMaxHeadBytes) {
    const std::size_t len = net::HeadLength(head).value_or(head.size());
    co_await conn.Write(
        MetricsResponse(std::string_view(head).substr(0, len), registry));
  }
  conn.Close();
  inFlight->fetch_sub(1);
}

}  // namespace tarnvel::web
