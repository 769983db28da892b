// Loading the bundled world: every zone file read, pre-processed, built and
// linked, then freed again.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "config/config.h"
#include "config/path.h"
#include "core/bwl.h"
#include "core/thing.h"
#include "log/log.h"
#include "world/world.h"

namespace {

void BM_LoadBundledWorld(benchmark::State& state) {
  using namespace tarnvel;
  config::Config c;
  // This file is bench/bench_world.cc; the bundled world is in data/.
  c.Server.DataPath = config::Clean(config::Dir(__FILE__) + "/../data");
  world::Config(c);
  log::SetSink([](std::string_view) {});
  size_t locations = 0;
  for (auto _ : state) {
    std::lock_guard lock(core::BWL);
    if (!world::Load()) {
      state.SkipWithError("no zone files");
      break;
    }
    locations = core::World.size();
    state.PauseTiming();
    for (auto& [uid, location] : core::World) location->Free();
    core::World.clear();
    core::WorldStart.clear();
    state.ResumeTiming();
  }
  log::SetSink(nullptr);
  state.counters["locations"] = static_cast<double>(locations);
}
BENCHMARK(BM_LoadBundledWorld)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
