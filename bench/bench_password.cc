// The cost of storing and checking one password: the memory-hard hash at the
// shipped default and at the bots' low cost, and the old salted digest it
// replaces.
#include <benchmark/benchmark.h>

#include "login/password.h"
#include "login/password_hash.h"

namespace tarnvel::login {
namespace {

constexpr login::HashCost kDefault{};
constexpr login::HashCost kCeiling{8, 256 * 1024};

void BM_HashDefault(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        login::HashPassword("correct horse battery", kDefault));
  }
}
BENCHMARK(BM_HashDefault)->Unit(benchmark::kMillisecond);

void BM_VerifyDefault(benchmark::State& state) {
  const std::string h =
      login::HashPassword("correct horse battery", kDefault).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        login::VerifyPassword(h, "", "correct horse battery", kCeiling));
  }
}
BENCHMARK(BM_VerifyDefault)->Unit(benchmark::kMillisecond);

void BM_VerifyBotCost(benchmark::State& state) {
  const std::string h = login::HashPassword("BOT10", {1, 64}).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(login::VerifyPassword(h, "", "BOT10", kCeiling));
  }
}
BENCHMARK(BM_VerifyBotCost)->Unit(benchmark::kMicrosecond);

void BM_VerifyOldDigest(benchmark::State& state) {
  const std::string salt = login::NewSalt(32);
  const std::string old = login::PasswordDigest(salt, "correct horse battery");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        login::VerifyPassword(old, salt, "correct horse battery", kCeiling));
  }
}
BENCHMARK(BM_VerifyOldDigest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnvel::login

BENCHMARK_MAIN();
