// The server program: start-up, then the listeners, until the process is
// stopped.
#include <asio.hpp>
#include <cstdlib>
#include <memory>

#include "client/conn.h"
#include "cmd/server/listener.h"
#include "cmd/server/startup.h"
#include "cmd/server/threads.h"
#include "cmd/server/tls_listener.h"
#include "log/log.h"
#include "quota/quota.h"

namespace tarnvel::server {
namespace {

using Acceptor = std::unique_ptr<asio::ip::tcp::acceptor>;

// Starts the TLS listener when conf asks for one; says how to turn it on
// when it does not. Returns false after logging why it cannot start.
bool startTls(asio::io_context& io, const asio::any_io_executor& accepting,
              const config::Config& conf, Acceptor& acceptor) {
  auto tls = TlsFromConfig(conf);
  if (tls && !*tls) {
    log::Printf(
        "TLS is off (set TLS.Port, TLS.Certificate and TLS.Key to enable; "
        "`make cert` makes a self-signed pair in data/tls/)");
    return true;
  }
  if (tls) {
    auto started = Start(io, accepting, cfg.host, conf.TLS.Port, **tls);
    if (started) {
      acceptor = std::move(*started);
      log::Printf("Accepting TLS connections on: {}",
                  client::FormatEndpoint(acceptor->local_endpoint()));
      return true;
    }
    tls = std::unexpected(started.error());
  }
  log::Printf("Error setting up TLS listener: {}", tls.error());
  return false;
}

int run() {
  StartLogging();
  RaiseOpenFileLimit();
  SeedRandom();
  auto conf = LoadConfiguration();
  if (!conf) return EXIT_FAILURE;
  ConfigurePackages(*conf);

  asio::io_context io;
  StartServices(io);
  LoadWorld();
  quota::Status();

  // Every accept loop runs on this one strand: the quota keeps no lock.
  const asio::any_io_executor accepting = asio::make_strand(io);
  auto game = Start(io, accepting, cfg.host, cfg.port, PlainTcp());
  if (!game) {
    log::Printf("Error setting up listener: {}", game.error());
    return EXIT_FAILURE;
  }
  log::Printf("Accepting connections on: {} (max players: {})",
              client::FormatEndpoint((*game)->local_endpoint()),
              cfg.maxPlayers);
  Acceptor tls;
  if (!startTls(io, accepting, *conf, tls)) return EXIT_FAILURE;

  RunThreads(io);
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tarnvel::server

int main() { return tarnvel::server::run(); }
