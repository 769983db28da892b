#include "cmd/server/threads.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tarnvel::server {

unsigned ThreadCount() {
  return std::max(2u, std::thread::hardware_concurrency());
}

void RunThreads(asio::io_context& io) {
  const unsigned threads = ThreadCount();
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
}

}  // namespace tarnvel::server
