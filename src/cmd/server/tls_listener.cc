/*
 * Turns the TLS settings into a running listener in two steps: TlsFromConfig builds the stream
 * factory, and StartTls hands it to net::Start. The factory result has three outcomes (off, ready
 * or failed), and a listener that fails to start is folded into the third, so one log line reports
 * both kinds of failure.
 */
#include "cmd/server/tls_listener.h"

#include <filesystem>
#include <utility>

#include "log/log.h"
#include "net/factories.h"

namespace tarnvel::server {

namespace {

std::string fromDataDir(const config::Config& conf, const std::string& file) {
  std::filesystem::path p(file);
  if (p.is_absolute()) return file;
  // With a data path of "data", "tls/cert.pem" becomes "data/tls/cert.pem".
  return (std::filesystem::path(conf.Server.DataPath) / p).string();
}

}  // namespace

std::expected<std::optional<net::StreamFactory>, std::string> TlsFromConfig(
    const config::Config& conf, int gamePort) {
  if (conf.TLS.Port.empty()) return std::nullopt;
  auto context = net::ServerContext(fromDataDir(conf, conf.TLS.Certificate),
                                    fromDataDir(conf, conf.TLS.Key));
  if (!context) return std::unexpected(context.error());
  return net::TlsFactory(std::move(*context), conf.TLS.HandshakeTimeout,
                         conf.Server.LogClient, gamePort);
}

bool StartTls(asio::io_context& io, const net::AcceptShared* shared,
              const config::Config& conf, int gamePort,
              net::Acceptor& acceptor) {
  auto tls = TlsFromConfig(conf, gamePort);
  // A result that holds an empty optional means TLS is off, which counts as success. A failed
  // result skips this branch and the next and reaches the error log.
  if (tls && !*tls) {
    log::Printf(
        "TLS is off (set TLS.Port, TLS.Certificate and TLS.Key to enable; "
        "`make cert` makes a self-signed pair in data/tls/)");
    return true;
  }
  if (tls) {
    auto started =
        net::Start(io, shared, conf.Server.Host, conf.TLS.Port,
                   net::Transport{std::move(**tls), net::AdmitAt::kAccept,
                                  /*proxied=*/true});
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
