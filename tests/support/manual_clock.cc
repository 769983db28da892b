/*
 * Keeps simulated time and a map of pending waits ordered by due time, and fires them only when a
 * test moves the time. Advance runs each callback as its wait falls due, while Expire moves the
 * callbacks to a second queue for RunFired. The clock and its wait handles share one Queue,
 * guarded by its mutex, and callbacks run with that mutex released so that they can call the clock
 * again.
 */
#include "support/manual_clock.h"

#include <algorithm>
#include <limits>

namespace tarnvel::test {

namespace {

// now + d, held at the end of time rather than wrapping into the past.
int64_t later(int64_t now, int64_t d) {
  // A negative delay counts as zero. Comparing with max - d avoids the signed overflow that
  // computing now + d first could cause.
  d = std::max<int64_t>(d, 0);
  return now > std::numeric_limits<int64_t>::max() - d
             ? std::numeric_limits<int64_t>::max()
             : now + d;
}

}  // namespace

// Holds a share of the Queue, so a handle may outlive its clock. Destroying the handle cancels the
// wait, so a caller must keep it until the wait fires.
class ManualClock::ManualWait : public core::Clock::Wait {
 public:
  ManualWait(std::shared_ptr<Queue> queue, Key key)
      : queue_(std::move(queue)), key_(key) {}
  ~ManualWait() override { Cancel(); }

  bool Cancel() override {
    std::lock_guard lock(queue_->mu);
    // The key is gone once the wait has fired or been cancelled, so Cancel then returns false.
    return queue_->pending.erase(key_) > 0;
  }

 private:
  std::shared_ptr<Queue> queue_;
  Key key_;
};

ManualClock::ManualClock(int64_t start) : queue_(std::make_shared<Queue>()) {
  queue_->now = start;
}

int64_t ManualClock::Now() {
  std::lock_guard lock(queue_->mu);
  return queue_->now;
}

std::unique_ptr<core::Clock::Wait> ManualClock::Start(
    std::chrono::nanoseconds delay, std::function<void()> fired) {
  std::lock_guard lock(queue_->mu);
  // The counter makes keys unique and puts waits with equal due times in starting order.
  const Key key{later(queue_->now, delay.count()), queue_->started++};
  queue_->pending.emplace(key, std::move(fired));
  return std::make_unique<ManualWait>(queue_, key);
}

std::function<void()> ManualClock::fireNext(int64_t until) {
  std::lock_guard lock(queue_->mu);
  auto first = queue_->pending.begin();
  if (first == queue_->pending.end() || first->first.first > until) {
    return nullptr;
  }
  queue_->now = std::max(queue_->now, first->first.first);
  std::function<void()> callback = std::move(first->second);
  queue_->pending.erase(first);
  return callback;
}

void ManualClock::Advance(std::chrono::nanoseconds d) {
  RunFired();
  // The target is fixed after RunFired, whose callbacks may have moved the time themselves.
  const int64_t until = later(Now(), d.count());
  while (std::function<void()> callback = fireNext(until)) callback();
  std::lock_guard lock(queue_->mu);
  queue_->now = std::max(queue_->now, until);
}

void ManualClock::Expire(std::chrono::nanoseconds d) {
  const int64_t until = later(Now(), d.count());
  while (std::function<void()> callback = fireNext(until)) {
    std::lock_guard lock(queue_->mu);
    queue_->fired.push_back(std::move(callback));
  }
  std::lock_guard lock(queue_->mu);
  // max keeps the time from going backwards.
  queue_->now = std::max(queue_->now, until);
}

void ManualClock::RunFired() {
  for (;;) {
    std::function<void()> callback;
    {
      std::lock_guard lock(queue_->mu);
      if (queue_->fired.empty()) return;
      callback = std::move(queue_->fired.front());
      queue_->fired.pop_front();
    }
    callback();
  }
}

size_t ManualClock::Pending() const {
  std::lock_guard lock(queue_->mu);
  return queue_->pending.size();
}

std::optional<std::chrono::nanoseconds> ManualClock::NextDue() const {
  std::lock_guard lock(queue_->mu);
  if (queue_->pending.empty()) return std::nullopt;
  return std::chrono::nanoseconds(queue_->pending.begin()->first.first -
                                  queue_->now);
}

}  // namespace tarnvel::test
