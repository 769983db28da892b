#include "net/watchdog.h"

#include <algorithm>
#include <cstdint>

namespace tarnvel::net {

struct Watchdog::State {
  struct Watched {
    bool pending = false;
    bool expired = false;
    Clock::time_point deadline = Clock::time_point::max();
    asio::cancellation_signal cancel;
  };

  explicit State(const asio::any_io_executor& ex) : timer(ex) {}

  asio::steady_timer timer;
  Watched ops[2];
  // When the pending wait of the timer ends; max while it sleeps for good.
  Clock::time_point armedFor = Clock::time_point::max();
  // Tells the current wait from ones that were replaced or stopped.
  std::uint64_t generation = 0;
};

void Watchdog::wake(const std::shared_ptr<State>& s) {
  const auto now = Clock::now();
  auto next = Clock::time_point::max();
  for (auto& op : s->ops) {
    if (!op.pending || op.expired) continue;
    if (op.deadline <= now) {
      op.expired = true;
      op.cancel.emit(asio::cancellation_type::terminal);
    } else {
      next = std::min(next, op.deadline);
    }
  }
  if (next != Clock::time_point::max()) arm(s, next);
}

void Watchdog::arm(const std::shared_ptr<State>& s, Clock::time_point when) {
  s->armedFor = when;
  const std::uint64_t generation = ++s->generation;
  s->timer.expires_at(when);
  s->timer.async_wait([s, generation](std::error_code) {
    if (generation != s->generation) return;
    s->armedFor = Clock::time_point::max();
    wake(s);
  });
}

Watchdog::Watchdog(const asio::any_io_executor& executor)
    : state_(std::make_shared<State>(executor)) {}

Watchdog::~Watchdog() {
  if (!state_) return;
  ++state_->generation;
  state_->timer.cancel();
}

asio::cancellation_slot Watchdog::Start(Op op, Clock::time_point deadline) {
  auto& w = state_->ops[op];
  w.pending = true;
  w.expired = false;
  w.deadline = deadline;
  // A later deadline waits for the timer to wake as it is; only an earlier
  // one moves it.
  if (deadline < state_->armedFor) arm(state_, deadline);
  return w.cancel.slot();
}

bool Watchdog::Finish(Op op) {
  auto& w = state_->ops[op];
  w.pending = false;
  w.cancel.slot().clear();
  return w.expired;
}

}  // namespace tarnvel::net
