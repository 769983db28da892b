// The hash pool's own cost: handing a job to a worker and resuming the
// waiting coroutine on its strand, for many logins at once, at the bots' low
// hash cost (where the pool's overhead shows most) and with no hash at all.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <atomic>
#include <thread>
#include <vector>

#include "login/hash_pool.h"
#include "login/password_hash.h"

namespace tarnvel::login {
namespace {

// Runs logins coroutines, each on a strand of its own over a context served
// by two threads, each awaiting rounds jobs of work on a pool of two.
template <typename Work>
void RunLogins(benchmark::State& state, Work work) {
  const int logins = static_cast<int>(state.range(0));
  constexpr int kRounds = 4;
  HashPool pool(2);
  for (auto _ : state) {
    asio::io_context io;
    std::atomic<int> done{0};
    for (int i = 0; i < logins; ++i) {
      asio::co_spawn(
          asio::make_strand(io),
          [&]() -> asio::awaitable<void> {
            for (int r = 0; r < kRounds; ++r) {
              auto job = pool.Run<bool>([&] { return work(); });
              benchmark::DoNotOptimize(co_await std::move(job));
            }
            ++done;
          },
          asio::detached);
    }
    std::thread other([&] { io.run(); });
    io.run();
    other.join();
    if (done != logins) state.SkipWithError("a login did not finish");
  }
  state.SetItemsProcessed(state.iterations() * logins * kRounds);
}

void BM_PoolEmptyJobs(benchmark::State& state) {
  RunLogins(state, [] { return true; });
}
BENCHMARK(BM_PoolEmptyJobs)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PoolBotCostChecks(benchmark::State& state) {
  static const std::string h = HashPassword("BOT10", {1, 64}).value();
  RunLogins(state, [] {
    return VerifyPassword(h, "", "BOT10", {8, 256 * 1024}) == Verdict::kRight;
  });
}
BENCHMARK(BM_PoolBotCostChecks)
    ->Arg(1)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnvel::login

BENCHMARK_MAIN();
