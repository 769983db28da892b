#include "cmd/server/tls_listener.h"

#include <filesystem>
#include <utility>

#include "client/client.h"
#include "log/log.h"

namespace tarnvel::server {

namespace {

std::string fromDataDir(const config::Config& conf, const std::string& file) {
  std::filesystem::path p(file);
  if (p.is_absolute()) return file;
  return (std::filesystem::path(conf.Server.DataPath) / p).string();
}

}  // namespace

StreamFactory TlsFactory(net::TlsContext context,
                         std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) {
    timeout = kDefaultHandshakeTimeout;
  }
  return [context = std::move(context), timeout](asio::ip::tcp::socket socket)
             -> asio::awaitable<std::optional<net::Conn>> {
    std::error_code ec;
    const std::string remote = net::FormatEndpoint(socket.remote_endpoint(ec));
    auto conn = co_await net::AcceptTls(std::move(socket), context,
                                        net::Clock::now() + timeout);
    if (conn) co_return std::move(*conn);
    std::string line = "TLS handshake failed: " + conn.error().text;
    if (!client::cfg.logClient) line = net::MaskAddress(line, remote);
    log::Printf("{}", line);
    co_return std::nullopt;
  };
}

std::expected<std::optional<StreamFactory>, std::string> TlsFromConfig(
    const config::Config& conf) {
  if (conf.TLS.Port.empty()) return std::nullopt;
  auto context = net::ServerContext(fromDataDir(conf, conf.TLS.Certificate),
                                    fromDataDir(conf, conf.TLS.Key));
  if (!context) return std::unexpected(context.error());
  return TlsFactory(std::move(*context), conf.TLS.HandshakeTimeout);
}

bool StartTls(asio::io_context& io, const asio::any_io_executor& accepting,
              const config::Config& conf, Acceptor& acceptor) {
  auto tls = TlsFromConfig(conf);
  if (tls && !*tls) {
    log::Printf(
        "TLS is off (set TLS.Port, TLS.Certificate and TLS.Key to enable; "
        "`make cert` makes a self-signed pair in data/tls/)");
    return true;
  }
  if (tls) {
    auto started = Start(io, accepting, conf.Server.Host, conf.TLS.Port, **tls);
    if (started) {
      acceptor = std::move(*started);
      log::Printf("Accepting TLS connections on: {}",
                  net::FormatEndpoint(acceptor->local_endpoint()));
      return true;
    }
    tls = std::unexpected(started.error());
  }
  log::Printf("Error setting up TLS listener: {}", tls.error());
  return false;
}

}  // namespace tarnvel::server
