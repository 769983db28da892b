#include "core/pending_save.h"

#include <utility>

namespace tarnvel::core {

void PendingSave::Finish(bool left) {
  Waiter waiter;
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    finished_ = true;
    left_ = left;
    waiter = std::move(waiter_);
  }
  if (waiter) waiter(left);
}

bool PendingSave::Finished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

void PendingSave::onFinish(Waiter waiter) {
  std::unique_lock lock(mu_);
  if (!finished_) {
    waiter_ = std::move(waiter);
    return;
  }
  bool left = left_;
  lock.unlock();
  waiter(left);
}

asio::awaitable<bool> PendingSave::Wait() {
  auto self = shared_from_this();
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(bool)>(
      [self](auto handler) {
        // The handler resumes the coroutine; it must run on the coroutine's
        // own executor, not on whichever thread finished the save.
        auto ex = asio::get_associated_executor(handler);
        self->onFinish([ex, h = std::move(handler)](bool left) mutable {
          asio::post(ex, [h = std::move(h), left]() mutable { h(left); });
        });
      },
      asio::use_awaitable);
}

}  // namespace tarnvel::core
