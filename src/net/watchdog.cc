#include "net/watchdog.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tarnvel::net {

struct Watchdog::State {
  struct Watched {
    bool pending = false;
    bool expired = false;
    Clock::time_point deadline = Clock::time_point::max();
    // The deadline as it was asked for, and when it was set.
    Clock::time_point granted = Clock::time_point::max();
    Clock::time_point since;
    asio::cancellation_signal cancel;
  };

  explicit State(const asio::any_io_executor& ex) : timer(ex) {}

  // Held by whatever runs outside the calls of the watchdog's owner: the
  // timer's handler, a recheck, and the destructor, which may run on
  // another thread (the last owner of a connection, such as the one that
  // took its session over, lets go of it there) while the handler runs on
  // the connection's.
  std::mutex mu;
  asio::steady_timer timer;
  Watched ops[2];
  // When the pending wait of the timer ends; max while it sleeps for good.
  Clock::time_point armedFor = Clock::time_point::max();
  // Tells the current wait from ones that were replaced or stopped.
  std::uint64_t generation = 0;
  Shortening shorten;

  // The deadline of a read as the shortening has it now.
  Clock::time_point cut(const Watched& w) const {
    if (!shorten || w.granted == Clock::time_point::max()) return w.granted;
    return std::min(w.granted, w.since + shorten(w.granted - w.since));
  }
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
    std::lock_guard lock(s->mu);
    if (generation != s->generation) return;
    s->armedFor = Clock::time_point::max();
    wake(s);
  });
}

Watchdog::Watchdog(const asio::any_io_executor& executor)
    : state_(std::make_shared<State>(executor)) {}

Watchdog::~Watchdog() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  ++state_->generation;
  state_->timer.cancel();
}

void Watchdog::recheck(const std::shared_ptr<State>& s) {
  auto& w = s->ops[kRead];
  if (!w.pending || w.expired) return;
  const auto cut = s->cut(w);
  if (cut >= w.deadline) return;
  w.deadline = cut;
  if (cut < s->armedFor) arm(s, cut);
}

asio::cancellation_slot Watchdog::Start(Op op, Clock::time_point deadline,
                                        Clock::time_point since) {
  auto& w = state_->ops[op];
  w.pending = true;
  w.expired = false;
  w.granted = deadline;
  w.since = since;
  w.deadline = op == kRead ? state_->cut(w) : deadline;
  deadline = w.deadline;
  // A later deadline waits for the timer to wake as it is; only an earlier
  // one moves it.
  if (deadline < state_->armedFor) arm(state_, deadline);
  return w.cancel.slot();
}

void Watchdog::ShortenReads(Shortening shorten) {
  state_->shorten = std::move(shorten);
}

std::function<void()> Watchdog::Rechecker() const {
  std::weak_ptr<State> weak = state_;
  auto executor = state_->timer.get_executor();
  return [weak, executor] {
    asio::post(executor, [weak] {
      if (auto s = weak.lock()) {
        std::lock_guard lock(s->mu);
        recheck(s);
      }
    });
  };
}

bool Watchdog::Finish(Op op) {
  auto& w = state_->ops[op];
  // The operation's handler stays in the slot: the next operation of the
  // kind constructs its own in the same memory instead of allocating and
  // freeing one per read. Nothing is emitted to it meanwhile, because only
  // a pending operation is ever cancelled.
  w.pending = false;
  return w.expired;
}

}  // namespace tarnvel::net
