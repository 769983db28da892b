// What a connection waits for after its player's SAVE or QUIT: the end of
// the write and, for QUIT, of the player's leaving. Waiting holds no lock.
#ifndef TARNVEL_CORE_PENDING_SAVE_H_
#define TARNVEL_CORE_PENDING_SAVE_H_

#include <cstddef>
// Asio after the standard library configuration (see core/asio_clock.h).
#include <asio.hpp>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnvel::core {

class PendingSave {
 public:
  // Completes the wait; left tells whether the player has left the world.
  // Later calls change nothing. Safe from any thread.
  void Finish(bool left);

  // Whether Finish has been called.
  bool Finished() const;

  // Resumes on the awaiting coroutine's executor once Finish has been
  // called on p (at once if it has been); returns Finish's left.
  // REQUIRES: p is not null.
  static asio::awaitable<bool> Wait(std::shared_ptr<PendingSave> p);

 private:
  using Waiter = std::move_only_function<void(bool)>;
  void onFinish(Waiter waiter);

  mutable std::mutex mu_;
  bool finished_ = false;
  bool left_ = false;
  Waiter waiter_;
};

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_PENDING_SAVE_H_
