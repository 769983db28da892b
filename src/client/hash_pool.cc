/*
 * Runs posted jobs on a fixed set of threads, at least one, which take them in order from a queue
 * guarded by mu_. Destruction lets the workers empty the queue before joining them.
 */
#include "client/hash_pool.h"

#include <algorithm>

#include "client/client.h"

namespace tarnvel::client {

HashPool::HashPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { work(); });
  }
}

HashPool::~HashPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
}

void HashPool::Post(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
}

std::size_t HashPool::Pending() const {
  std::lock_guard lock(mu_);
  return queue_.size() + running_;
}

void HashPool::work() {
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached with an empty queue only when stopping, so jobs still queued are run first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock as the removal, so Pending never misses a job between queue
      // and execution.
      ++running_;
    }
    job();
    std::lock_guard lock(mu_);
    --running_;
  }
}

HashPool& Hashes() {
  // Never deleted, so process exit does not wait to join the workers.
  static HashPool* const pool = new HashPool(
      static_cast<std::size_t>(std::max<std::int64_t>(cfg.hashThreads, 1)));
  return *pool;
}

}  // namespace tarnvel::client
