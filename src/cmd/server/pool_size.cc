#include "cmd/server/pool_size.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tarnvel::server {

namespace {

int allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  // Without an answer the machine's count is the best guess there is.
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int PoolSize(std::int64_t forced) {
  if (forced > 0) {
    return static_cast<int>(std::min<std::int64_t>(forced, kMaxPoolThreads));
  }
  return std::clamp(allowedCpus(), 1, kMaxPoolThreads);
}

}  // namespace tarnvel::server
