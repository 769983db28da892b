#include "cmd/server/threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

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

// Each context is run by exactly one thread: told so, Asio keeps what that
// thread posts to its own context in a queue of the thread's, with no lock
// and no wake-up. Posts from other threads still lock.
constexpr int kOneThread = ASIO_CONCURRENCY_HINT_1;

}  // namespace

int ThreadCount(std::int64_t forced) {
  if (forced > 0) {
    return static_cast<int>(std::min<std::int64_t>(forced, kMaxThreads));
  }
  return std::clamp(allowedCpus(), 1, kMaxThreads);
}

IoThreads::IoThreads(asio::io_context& main, int threads) : main_(main) {
  for (int i = 1; i < threads; ++i) {
    others_.push_back(std::make_unique<asio::io_context>(kOneThread));
    idle_.push_back(asio::make_work_guard(*others_.back()));
  }
}

IoThreads::~IoThreads() = default;

asio::any_io_executor IoThreads::Next() {
  const std::size_t i =
      next_.fetch_add(1, std::memory_order_relaxed) % (others_.size() + 1);
  if (i == 0) return main_.get_executor();
  return others_[i - 1]->get_executor();
}

void IoThreads::Run() {
  log::Printf("Running on {} threads", others_.size() + 1);
  std::vector<std::thread> pool;
  for (auto& io : others_) pool.emplace_back([&io] { io->run(); });
  main_.run();
  idle_.clear();
  for (auto& io : others_) io->stop();
  for (auto& t : pool) t.join();
}

}  // namespace tarnvel::server
