#include "core/event.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/bounds.h"
#include "core/bwl.h"
#include "core/clock.h"
#include "core/random.h"
#include "log/log.h"
#include "text/format.h"

namespace tarnvel::core {

// One pending timer. id tells a delivery, under BWL, whether the timer that
// fired is still the one stored in Thing::Event: every timer gets a new id,
// so a replaced or cancelled timer's late callback finds a different one or
// none.
struct Timer {
  explicit Timer(uint64_t n) : id(n) {}
  // Absent while no clock is set: the event is then kept as bookkeeping
  // only and never fires.
  std::unique_ptr<Clock::Wait> wait;
  const uint64_t id;
};

namespace {

std::atomic<int64_t> eventCount{0};
std::atomic<uint64_t> nextTimerID{1};

// Guarded by BWL.
EventRunner eventRunner;

IntKey key(EventKey e, int offset) { return EventInt(e, offset); }

// Month abbreviation, day of month padded to two places, 24-hour time:
// "Mar  7 14:03:59", in local time.
std::string localStamp(int64_t unixNanos) {
  const time_t secs = time_t(unixNanos / 1'000'000'000);
  struct tm tm {};
  localtime_r(&secs, &tm);
  char buf[32];
  const size_t n = strftime(buf, sizeof buf, "%b %e %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string millis(int64_t nanos) {
  return text::FormatDuration(
      std::chrono::nanoseconds(nanos / 1'000'000 * 1'000'000));
}

void deliver(const std::weak_ptr<Thing>& weak, EventKey e, uint64_t id) {
  std::lock_guard lock(BWL);
  const ThingPtr t = weak.lock();
  if (!t || t->HasFlag(IsKey::Freed)) return;
  auto it = t->Event.find(e);
  if (it == t->Event.end() || it->second->id != id) return;

  if (cfg.debugEvents) t->logEvent("delivered", e);
  if (!eventRunner) {
    // Nobody to run it: forget the fired timer so that the count stays true.
    t->cancel(e);
    return;
  }
  // The handler starts by cancelling (or replacing) its own event, which
  // removes the fired timer from Event.
  const EventRunner runner = eventRunner;
  runner(t, e);
}

}  // namespace

void SetEventRunner(EventRunner runner) { eventRunner = std::move(runner); }

int64_t EventCount() { return eventCount.load(std::memory_order_relaxed); }

bool Thing::schedule(EventKey e) {
  const int64_t after = Int[key(e, AfterOffset)];
  const int64_t jitter = Int[key(e, JitterOffset)];
  const int64_t dueIn = Int[key(e, DueInOffset)];
  if (SaturatingAdd(SaturatingAdd(after, jitter), dueIn) == 0) return false;

  // Loaded times are bounded; the saturation keeps times set by code from
  // wrapping a deadline into the past.
  int64_t delay = after;
  if (dueIn > 0) {
    delay = dueIn;
  } else if (jitter > 0) {
    delay = SaturatingAdd(after, randomBetween(0, jitter - 1));
  }
  delay = std::max<int64_t>(delay, 0);

  cancel(e);
  Int.Set(key(e, DueAtOffset), SaturatingAdd(Now(), delay));

  auto timer = std::make_shared<Timer>(
      nextTimerID.fetch_add(1, std::memory_order_relaxed));
  if (Clock* clock = CurrentClock()) {
    // The callback must not own the thing: a thing that nothing else holds
    // is gone, and owning it here would tie it to its own timer.
    timer->wait = clock->Start(
        std::chrono::nanoseconds(delay),
        [weak = weak_from_this(), e, id = timer->id] { deliver(weak, e, id); });
  }
  Event[e] = std::move(timer);
  eventCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void Thing::Schedule(EventKey e) {
  const int64_t dueIn = Int[key(e, DueInOffset)];
  if (!schedule(e)) return;
  if (cfg.debugEvents) logEvent(dueIn > 0 ? "re-schedule" : "schedule", e);
}

bool Thing::suspend(EventKey e) {
  auto it = Event.find(e);
  if (it == Event.end()) return false;
  // Cancel reports whether the wait was still pending; a timer that has
  // fired already has its callback queued or waiting for BWL.
  const std::unique_ptr<Clock::Wait>& wait = it->second->wait;
  const bool stopped = !wait || wait->Cancel();
  Event.erase(it);
  eventCount.fetch_sub(1, std::memory_order_relaxed);

  int64_t in = Int[key(e, DueAtOffset)] - Now();
  if (!stopped || in < 0) in = 0;
  Int.Set(key(e, DueInOffset), in);
  Int.Set(key(e, DueAtOffset), 0);
  return stopped;
}

void Thing::Suspend(EventKey e) {
  if (suspend(e) && cfg.debugEvents) logEvent("suspend", e);
}

bool Thing::cancel(EventKey e) {
  const bool stopped = suspend(e);
  Int.Set(key(e, DueInOffset), 0);
  return stopped;
}

void Thing::Cancel(EventKey e) {
  if (cancel(e) && cfg.debugEvents) logEvent("cancel", e);
}

void Thing::logEvent(std::string_view action, EventKey e) {
  if (!cfg.debugEvents) return;
  std::string at = "-";
  std::string in = "-";
  if (const int64_t dueAt = Int[key(e, DueAtOffset)]; dueAt > 0) {
    at = localStamp(dueAt);
    in = millis(dueAt - Now());
  }
  if (const int64_t dueIn = Int[key(e, DueInOffset)]; dueIn > 0) {
    in = millis(dueIn);
  }
  log::Printf("Event {}: {}, for: {} ({}), at: {}, in: {}", action, NameOf(e),
              UID(), As[AsKey::Name], at, in);
}

}  // namespace tarnvel::core
