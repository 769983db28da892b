#include "cmd/server/threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "log/log.h"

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

int ThreadCount(std::int64_t forced) {
  if (forced > 0) {
    return static_cast<int>(std::min<std::int64_t>(forced, kMaxThreads));
  }
  return std::clamp(allowedCpus(), 1, kMaxThreads);
}

void RunThreads(asio::io_context& io, std::int64_t forced) {
  const int threads = ThreadCount(forced);
  log::Printf("Running on {} threads", threads);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
}

}  // namespace tarnvel::server
