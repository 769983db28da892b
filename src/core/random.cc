#include "core/random.h"

#include <mutex>
#include <random>
#include <utility>

namespace tarnvel::core {

namespace {

// Most draws come under BWL, but not all callers hold it: the engine keeps
// a lock of its own.
std::mutex mu;
std::mt19937_64 engine{std::random_device{}()};
RandomDraw scripted;

}  // namespace

void SeedRandom(uint64_t seed) {
  std::lock_guard lock(mu);
  engine.seed(seed);
}

int64_t randomBetween(int64_t lo, int64_t hi) {
  std::lock_guard lock(mu);
  if (scripted) return scripted(lo, hi);
  return std::uniform_int_distribution<int64_t>(lo, hi)(engine);
}

size_t randomIndex(size_t n) {
  return static_cast<size_t>(randomBetween(0, static_cast<int64_t>(n) - 1));
}

void SetRandomDraws(RandomDraw draw) {
  std::lock_guard lock(mu);
  scripted = std::move(draw);
}

}  // namespace tarnvel::core
