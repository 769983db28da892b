/*
 * Runs jobs on a fixed thread pool and counts those unfinished.
 */
#include "login/hash_pool.h"

#include <algorithm>

namespace tarnvel::login {

HashPool::HashPool(std::size_t threads)
    : threads_(std::max<std::size_t>(threads, 1)) {}

HashPool::~HashPool() { threads_.join(); }

void HashPool::Post(std::move_only_function<void()> job) {
  // Counted before posting, or a fast worker could wrap the count below zero.
  ++pending_;
  asio::post(threads_, [this, job = std::move(job)]() mutable {
    job();
    --pending_;
  });
}

}  // namespace tarnvel::login
