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

asio::awaitable<bool> PendingSave::Wait(std::shared_ptr<PendingSave> self) {
  // The initiation holds a plain pointer, kept valid by self for the whole
  // wait: g++ 12 destroys temporaries with non-trivial captures inside a
  // co_await expression twice.
  PendingSave* p = self.get();
  auto initiate = [p](auto handler) {
    // The handler resumes the coroutine; it must run on the coroutine's own
    // executor, not on whichever thread finished the save.
    auto ex = asio::get_associated_executor(handler);
    p->onFinish([ex, h = std::move(handler)](bool left) mutable {
      asio::post(ex, [h = std::move(h), left]() mutable { h(left); });
    });
  };
  bool left =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
          initiate, asio::use_awaitable);
  co_return left;
}

}  // namespace tarnvel::core
