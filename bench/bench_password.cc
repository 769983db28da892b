// The cost of storing and checking one password: the memory-hard hash at the
// shipped default and at the bots' low cost, and the old salted digest it
// replaces.
#include <benchmark/benchmark.h>

#include "client/password.h"
#include "client/password_hash.h"

namespace tarnvel::client {
namespace {

constexpr HashCost kDefault{};
constexpr HashCost kCeiling{8, 256 * 1024};

void BM_HashDefault(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(HashPassword("correct horse battery", kDefault));
  }
}
BENCHMARK(BM_HashDefault)->Unit(benchmark::kMillisecond);

void BM_VerifyDefault(benchmark::State& state) {
  const std::string h = HashPassword("correct horse battery", kDefault).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VerifyPassword(h, "", "correct horse battery", kCeiling));
  }
}
BENCHMARK(BM_VerifyDefault)->Unit(benchmark::kMillisecond);

void BM_VerifyBotCost(benchmark::State& state) {
  const std::string h = HashPassword("BOT10", {1, 64}).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(VerifyPassword(h, "", "BOT10", kCeiling));
  }
}
BENCHMARK(BM_VerifyBotCost)->Unit(benchmark::kMicrosecond);

void BM_VerifyOldDigest(benchmark::State& state) {
  const std::string salt = NewSalt(32);
  const std::string old = PasswordDigest(salt, "correct horse battery");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VerifyPassword(old, salt, "correct horse battery", kCeiling));
  }
}
BENCHMARK(BM_VerifyOldDigest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnvel::client

BENCHMARK_MAIN();
