// The server program: start-up, then the listeners, until the process is
// stopped.
#include <asio.hpp>
#include <cstdlib>
#include <exception>

#include "client/conn.h"
#include "cmd/server/listener.h"
#include "cmd/server/startup.h"
#include "cmd/server/threads.h"
#include "cmd/server/web_listener.h"
#include "log/log.h"
#include "quota/quota.h"

namespace tarnvel::server {
namespace {

void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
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
  auto accepting = asio::make_strand(io);
  auto game = Listen(io, cfg.host, cfg.port);
  if (!game) {
    log::Printf("Error setting up listener: {}", game.error());
    return EXIT_FAILURE;
  }
  log::Printf("Accepting connections on: {} (max players: {})",
              client::FormatEndpoint(game->local_endpoint()), cfg.maxPlayers);
  asio::co_spawn(accepting, AcceptLoop(*game, io, PlainTcp()), rethrow);

  auto web = OpenWebListener(io, web::FromConfig(*conf));
  if (!web) {
    log::Printf("Error setting up listener: {}", web.error());
    return EXIT_FAILURE;
  }
  if (*web) {
    asio::co_spawn(accepting, WebAcceptLoop(**web, io, accepting), rethrow);
  }

  RunThreads(io);
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tarnvel::server

int main() { return tarnvel::server::run(); }
