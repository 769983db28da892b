#include "cmd/server/check.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/bwl.h"
#include "core/thing.h"
#include "log/log.h"
#include "world/check.h"
#include "world/help.h"

namespace tarnvel::server {

int CheckWorld() {
  size_t locations = 0, starts = 0;
  {
    std::lock_guard world(core::BWL);
    (void)world::Check();
    (void)world::CheckHelp();
    locations = core::World.size();
    starts = core::WorldStart.size();
  }
  const int64_t warnings = log::Warnings();
  fmt::print(stdout, "Checked the world: {} locations, {} starting, {} {}\n",
             locations, starts, warnings,
             warnings == 1 ? "warning" : "warnings");
  std::fflush(stdout);
  return warnings == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace tarnvel::server
