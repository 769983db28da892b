#include "cmd/swarm/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "cmd/swarm/logger.h"

namespace tarnvel::swarm {
namespace {

void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

int poolSize(int wanted) {
  if (wanted > 0) return wanted;
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

void Run(const Flags& flags, const RunTiming& timing, const std::string& host,
         const std::string& port) {
  std::int64_t first = flags.offset;
  Logf("Launching {} bots ({} - {}), for {} minutes\n", flags.bots, first,
       first + flags.bots - 1, flags.minutes);
  SharedRandom().Seed(static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));

  asio::io_context ioc;
  auto work = asio::make_work_guard(ioc);
  std::vector<std::thread> pool;
  for (int i = poolSize(timing.threads); i > 0; --i) {
    pool.emplace_back([&ioc] { ioc.run(); });
  }

  std::vector<std::shared_ptr<Bot>> bots;
  bots.reserve(flags.bots);
  for (int x = 0; x < flags.bots; ++x) {
    auto bot = NewBot(fmt::format("BOT{}", first + x), asio::make_strand(ioc),
                      timing.bot);
    asio::co_spawn(bot->strand, Runner(bot, host, port), rethrow);
    bots.push_back(std::move(bot));
    std::this_thread::sleep_for(timing.launchGap);
    if (x % timing.batchSize == timing.batchSize - 1) {
      Logf("Launched: {} bots...", x + 1);
      std::this_thread::sleep_for(timing.batchPause);
    }
  }

  Logf("Running...");
  std::this_thread::sleep_for(flags.minutes * timing.minute);
  for (auto& bot : bots) bot->Quit.Signal();
  // Each thread's run() returns once every bot and discard task has ended.
  work.reset();
  for (auto& thread : pool) thread.join();
  Logf("...finished run.");
}

}  // namespace tarnvel::swarm
