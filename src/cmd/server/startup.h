// The steps of the server's start-up before it listens, in the order main
// runs them.
#ifndef TARNVEL_CMD_SERVER_STARTUP_H_
#define TARNVEL_CMD_SERVER_STARTUP_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"

namespace tarnvel::server {

// The entry point's settings, filled by ConfigurePackages.
struct pkgConfig {
  std::string port;
  std::string host;
  std::int64_t maxPlayers = 0;
  std::chrono::nanoseconds autosave{0};
  std::chrono::nanoseconds shutdownTimeout{0};
  // Connections not yet logged in at once (Login.MaxPending); 0 is no limit.
  std::int64_t maxPending = 0;
  // Of those, from one address (Login.MaxPendingPerAddress); 0 is no limit.
  std::int64_t maxPendingPerAddress = 0;
};
extern pkgConfig cfg;

// Sets the logger to the long format and logs that the server started.
void StartLogging();

// Thousands of clients each hold a socket, so the soft limit on open files
// goes up to the hard one. Logs when it cannot.
void RaiseOpenFileLimit();

// Seeds the game's one random source (core/random.h) from the clock.
void SeedRandom();

// Returns the configuration the --config flag selects when given, else the
// one TARNVEL_DIR selects, or nothing after logging "Configuration error:
// ...".
[[nodiscard]] std::optional<config::Config> LoadConfiguration(
    const std::optional<std::string>& configFlag);

// Fills cfg, switches to the short log format unless Debug.LongLog is set,
// and hands every package its settings.
void ConfigurePackages(const config::Config& conf);

// Gives the game timers and statistics their executor, starts statistics
// and, unless it is off, autosave.
void StartServices(asio::io_context& io);

// Registers the command handlers and loads the world and its help, under
// BWL. Returns false, having logged why, when there is no world to start.
[[nodiscard]] bool LoadWorld();

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_STARTUP_H_
