/*
 * Holds the steps that prepare the server before it accepts connections, and cfg, the settings
 * they share with main. The order matters: ConfigurePackages fills cfg from the loaded
 * configuration and hands each package its part, and StartServices then reads the autosave
 * interval from cfg. LoadWorld comes last and reports failure to its caller, which ends the
 * start-up.
 */
#include "cmd/server/startup.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/asio_clock.h"
#include "core/autosave.h"
#include "core/bwl.h"
#include "core/clock.h"
#include "core/cmd_quit.h"
#include "core/command.h"
#include "core/random.h"
#include "core/thing.h"
#include "log/log.h"
#include "quota/quota.h"
#include "stats/stats.h"
#include "world/help.h"
#include "world/world.h"

namespace tarnvel::server {

pkgConfig cfg;

void StartLogging() {
  // The long format holds until ConfigurePackages has the configuration and, unless Debug.LongLog
  // is set, switches to the short one.
  log::SetFormat(log::Format::kLong);
  log::Printf("Server started, logging using UTC timezone.");
}

void RaiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur == lim.rlim_max) return;
  // Raises the soft limit to the hard one, which needs no privilege: soft 1024 and hard 4096
  // become 4096 for both. A failure is logged and the start goes on with the old limit.
  lim.rlim_cur = lim.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
    log::Printf("Cannot raise the open file limit: {}", std::strerror(errno));
  }
}

void SeedRandom() {
  auto seed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  core::SeedRandom(seed);
}

std::optional<config::Config> LoadConfiguration(
    const std::optional<std::string>& configFlag) {
  // A given flag wins and the environment is not read. Without it, getenv yields null when
  // TARNVEL_DIR is unset, and FromEnvironment receives that null.
  auto loaded = configFlag ? config::FromFlag(*configFlag)
                           : config::FromEnvironment(std::getenv("TARNVEL_DIR"));
  if (!loaded) {
    log::Printf("Configuration error: {}", loaded.error().ToString());
    return std::nullopt;
  }
  return std::move(*loaded);
}

void ConfigurePackages(const config::Config& conf) {
  cfg.port = conf.Server.Port;
  cfg.host = conf.Server.Host;
  cfg.maxPlayers = conf.Server.MaxPlayers;
  cfg.autosave = conf.Server.Autosave;
  cfg.shutdownTimeout = conf.Server.ShutdownTimeout;
  cfg.maxPending = conf.Login.MaxPending;
  cfg.maxPendingPerAddress = conf.Login.MaxPendingPerAddress;

  if (!conf.Debug.LongLog) {
    log::SetFormat(log::Format::kShort);
    log::Printf("Switching to short log format");
  }

  const std::filesystem::path data(conf.Server.DataPath);
  stats::Config(stats::Settings{conf.Stats.Rate, conf.Stats.GC});
  core::Config(core::Settings{conf.Inventory.CrowdSize, conf.Debug.Things,
                              conf.Debug.Events, (data / "players").string()});
  world::Config(conf);
  quota::Config(conf, [] { return quota::Clock::now(); });
}

void StartServices(asio::io_context& io) {
  core::SetClock(std::make_shared<core::AsioClock>(io.get_executor()));
  core::FinishQuitsOn(io.get_executor());
  stats::Start(io.get_executor());
  // A zero or negative interval starts no autosave task at all.
  if (cfg.autosave > std::chrono::nanoseconds::zero()) {
    asio::co_spawn(io, core::Autosave(cfg.autosave), asio::detached);
  }
}

bool LoadWorld() {
  // Held until the function returns, so the handlers, the world and the help are all set up under
  // one hold of the world lock. A failed load returns before the help is read.
  std::lock_guard world(core::BWL);
  core::RegisterCommandHandlers();
  if (auto loaded = world::Load(); !loaded) {
    log::Line(loaded.error().ToString());
    return false;
  }
  world::LoadHelp();
  return true;
}

}  // namespace tarnvel::server
