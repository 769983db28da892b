// A small pool of threads of its own for slow, memory-hard password work, so
// that a flood of logins waits its turn instead of taking the threads that
// serve connections or the world lock.
#ifndef TARNVEL_LOGIN_HASH_POOL_H_
#define TARNVEL_LOGIN_HASH_POOL_H_

#include <asio.hpp>
#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>

namespace tarnvel::login {

class HashPool {
 public:
  // Starts threads workers (at least one): at most that many jobs run at
  // once, the rest wait in order of arrival.
  explicit HashPool(std::size_t threads);
  // Runs the jobs already queued, then joins the workers.
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // Queues job to run on a worker.
  void Post(std::move_only_function<void()> job);

  // Runs job on a worker and resumes the awaiting coroutine with its result
  // on the coroutine's own executor (a client's), so the caller's
  // state is touched on that executor only. job must not touch state shared
  // with the caller while it runs.
  template <typename T>
  asio::awaitable<T> Run(std::move_only_function<T()> job) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
        [this](auto handler, std::move_only_function<T()> work) {
          auto guard =
              asio::make_work_guard(asio::get_associated_executor(handler));
          Post([handler = std::move(handler), work = std::move(work),
                guard = std::move(guard)]() mutable {
            T result = work();
            auto ex = guard.get_executor();
            asio::post(ex, [handler = std::move(handler),
                            result = std::move(result)]() mutable {
              std::move(handler)(std::move(result));
            });
          });
        },
        asio::use_awaitable, std::move(job));
  }

  // Jobs queued or running now.
  std::size_t Pending() const { return pending_.load(); }

 private:
  std::atomic<std::size_t> pending_{0};
  asio::thread_pool threads_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_HASH_POOL_H_
