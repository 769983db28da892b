// The HTTP listener that a Prometheus server scrapes: GET /metrics.
#ifndef TARNVEL_WEB_METRICS_ENDPOINT_H_
#define TARNVEL_WEB_METRICS_ENDPOINT_H_

#include <asio.hpp>
#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "metrics/registry.h"

namespace tarnvel::web {

// The whole HTTP response to one request head: 200 with the exposition text
// for GET /metrics (headers only for HEAD), 404 for another path, 405 for
// another method, 400 and the like for a head that does not parse. Every
// response closes the connection.
std::string MetricsResponse(std::string_view head,
                            const metrics::Registry& registry);

// Serves registry on host:port, one short connection per scrape, each with
// a deadline for its request and its response. At most kMaxScrapes are
// served at once; more are closed unanswered.
class MetricsEndpoint {
 public:
  static constexpr int kMaxScrapes = 8;

  // Listens and starts accepting on io. Fails with the reason when the
  // address cannot be listened on.
  // REQUIRES: registry and io outlive the endpoint.
  static std::expected<std::unique_ptr<MetricsEndpoint>, std::string> Start(
      asio::io_context& io, std::string_view host, std::string_view port,
      const metrics::Registry& registry);

  // Stops accepting; scrapes under way finish. Safe from any thread.
  void Close();
  // "host:port" listened on.
  std::string Address() const;

 private:
  MetricsEndpoint(asio::io_context& io, asio::ip::tcp::acceptor acceptor,
                  const metrics::Registry& registry);
  asio::awaitable<void> accept();
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);

  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  const metrics::Registry& registry_;
  std::shared_ptr<std::atomic<int>> inFlight_;
};

}  // namespace tarnvel::web

#endif  // TARNVEL_WEB_METRICS_ENDPOINT_H_
