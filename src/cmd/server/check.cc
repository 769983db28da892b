#include "cmd/server/check.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/bwl.h"
#include "core/command.h"
#include "core/thing.h"
#include "log/log.h"
#include "world/check.h"

namespace tarnvel::server {
namespace {

std::string counted(int64_t n, std::string_view what) {
  return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s");
}

}  // namespace

int CheckWorld() {
  world::Findings found;
  size_t locations = 0, starts = 0;
  {
    std::lock_guard world(core::BWL);
    core::RegisterCommandHandlers();
    found = world::Check();
    locations = core::World.size();
    starts = core::WorldStart.size();
  }
  for (const world::Finding& f : found) {
    fmt::print(stdout, "{}\n", world::ToString(f));
  }
  const int64_t warnings =
      log::Warnings() + world::Count(found, world::Severity::kWarning);
  fmt::print(stdout, "Checked the world: {} locations, {} starting, {}, {}\n",
             locations, starts,
             counted(world::Count(found, world::Severity::kNote), "note"),
             counted(warnings, "warning"));
  std::fflush(stdout);
  return warnings == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace tarnvel::server
