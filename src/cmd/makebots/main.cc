// makebots: prepares the player files of the accounts swarm logs in to.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmd/makebots/bots.h"
#include "cmd/makebots/flags.h"
#include "cmd/makebots/progress.h"
#include "config/config.h"
#include "log/log.h"
#include "login/settings.h"

namespace tarnvel::makebots {
namespace {

int run(int argc, char** argv) {
  auto flags = ParseFlags(argc, argv);
  if (!flags) {
    const std::string usage = Usage(argc > 0 ? argv[0] : "makebots");
    if (flags.error().help) {
      std::fputs(usage.c_str(), stdout);
      return EXIT_SUCCESS;
    }
    std::fprintf(stderr, "%s\n", flags.error().message.c_str());
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  log::SetFormat(log::Format::kShort);

  // The hash cost comes from the configuration of the data directory:
  // the one named by -d, whose config.trj is read when it has one, or else
  // the one the server would start with.
  config::Config conf = config::Default();
  if (flags->dataDir) {
    const std::string file = *flags->dataDir + "/config.trj";
    if (std::filesystem::exists(file)) {
      auto loaded = conf.Load(file);
      if (!loaded) {
        log::Printf("Configuration error: {}", loaded.error().ToString());
        return EXIT_FAILURE;
      }
      conf = std::move(*loaded);
    }
  } else {
    auto loaded = config::FromEnvironment(std::getenv("TARNVEL_DIR"));
    if (!loaded) {
      log::Printf("Configuration error: {}", loaded.error().ToString());
      return EXIT_FAILURE;
    }
    conf = std::move(*loaded);
  }
  Plan plan;
  plan.first = flags->offset;
  plan.count = flags->bots;
  plan.dataDir = flags->dataDir.value_or(conf.Server.DataPath);
  plan.force = flags->force;
  plan.cost = flags->lowCost ? kLowCost : login::SettingsFrom(conf).hashCost;
  Progress progress(::isatty(STDERR_FILENO) == 1, plan.count,
                    [](std::string_view bytes) {
                      std::fwrite(bytes.data(), 1, bytes.size(), stderr);
                      std::fflush(stderr);
                    });
  plan.progress = [&progress](std::int64_t done) { progress.Done(done); };
  auto made = MakeBots(plan);
  progress.End();
  if (!made) {
    log::Printf("Error: {}", made.error().ToString());
    return EXIT_FAILURE;
  }
  log::Printf("Prepared {} bots ({} - {}) in {}: {} written, {} kept",
              plan.count, plan.first, plan.first + plan.count - 1,
              made->playerDir, made->written, made->kept);
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tarnvel::makebots

int main(int argc, char** argv) { return tarnvel::makebots::run(argc, argv); }
