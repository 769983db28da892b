#include "core/event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/asio_clock.h"
#include "core/bwl.h"
#include "core/thing.h"
#include "support/world_fixture.h"

namespace tarnvel::core {
namespace {

using std::chrono::nanoseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class EventTest : public test::WorldTest {
 protected:
  // Returns the time until e on t fires in nanoseconds.
  static int64_t Left(const ThingPtr& t, EventKey e) {
    return TimeLeft(t, e).count();
  }
};

TEST_F(EventTest, ScheduleStartsOneTimerAfterTheBaseDelay) {
  cfg.debugEvents = true;
  const ThingPtr ball = Make("a ball");
  ball->Int.Set(IntKey::CleanupAfter, 10 * kSecond);
  const int64_t events = EventCount();

  ball->Schedule(EventKey::Cleanup);
  ball->Schedule(EventKey::Cleanup);  // restarts; still one timer

  EXPECT_EQ(events + 1, EventCount());
  ASSERT_THAT(ball->Event, SizeIs(1));
  EXPECT_EQ(10 * kSecond, Left(ball, EventKey::Cleanup));
  const auto lines = Logged("Event schedule: Cleanup, for: " + ball->UID() +
                            " (a ball), at: ");
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_TRUE(RE2::PartialMatch(
      lines[0], R"(at: [A-Z][a-z]{2} [ 123][0-9] )"
                R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9], in: 10s\s*$)"))
      << lines[0];
}

TEST_F(EventTest, ThingWithoutTimingGetsNoTimerAndNoLog) {
  cfg.debugEvents = true;
  const ThingPtr rock = Make("a rock");
  for (EventKey e : kEventKeys) {
    EXPECT_FALSE(rock->schedule(e)) << NameOf(e);
    rock->Schedule(e);
  }
  EXPECT_TRUE(rock->Event.empty());
  EXPECT_THAT(Logged("Event "), IsEmpty());
}

// Times that only code can set this large (files are bounded): the
// deadline saturates instead of wrapping into the past and firing at once.
TEST_F(EventTest, DelayBeyondSixtyFourBitsSaturatesTheDeadline) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t after, jitter, dueIn;
  } cases[] = {{kMax, kMax, 0}, {0, kMax, kMax}, {kMax, 0, 0}};
  for (const auto& c : cases) {
    const ThingPtr stone = Make("a stone");
    stone->Int.Set(IntKey::ActionAfter, c.after);
    stone->Int.Set(IntKey::ActionJitter, c.jitter);
    stone->Int.Set(IntKey::ActionDueIn, c.dueIn);
    ASSERT_TRUE(stone->schedule(EventKey::Action));
    // Still centuries away: nothing wrapped round to now or the past.
    EXPECT_GT(Left(stone, EventKey::Action), 100LL * 365 * 24 * 3600 * kSecond)
        << c.after << " " << c.jitter << " " << c.dueIn;
  }
}

TEST_F(EventTest, JitterAddsBetweenZeroAndJitterWidth) {
  const ThingPtr rat = Make("a rat");
  rat->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  rat->Int.Set(IntKey::ActionJitter, 5 * kSecond);
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (int i = 0; i < 300; ++i) {
    const int64_t before = Now();
    ASSERT_TRUE(rat->schedule(EventKey::Action));
    const int64_t delay = rat->Int[IntKey::ActionDueAt] - before;
    lo = std::min(lo, delay);
    hi = std::max(hi, delay);
  }
  EXPECT_GE(lo, 10 * kSecond);
  EXPECT_LT(hi, 15 * kSecond);
  // 300 uniform draws over 5 s leave no gap of 2 s at either end.
  EXPECT_LT(lo, 12 * kSecond);
  EXPECT_GT(hi, 13 * kSecond);
}

TEST_F(EventTest, SuspendKeepsRemainingTimeAndScheduleResumesWithIt) {
  cfg.debugEvents = true;
  const ThingPtr door = Make("a door");
  door->Int.Set(IntKey::TriggerAfter, 10 * kSecond);
  door->Int.Set(IntKey::TriggerJitter, 10 * kSecond);
  // As if suspended 4 s before it was due.
  door->Int.Set(IntKey::TriggerDueIn, 4 * kSecond);
  door->Schedule(EventKey::Trigger);
  EXPECT_EQ(4 * kSecond, Left(door, EventKey::Trigger));
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueIn]);
  EXPECT_THAT(Logged("Event re-schedule: Trigger"), SizeIs(1));

  Advance(nanoseconds(1 * kSecond));
  const int64_t events = EventCount();
  door->Suspend(EventKey::Trigger);
  EXPECT_EQ(events - 1, EventCount());
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueAt]);
  EXPECT_EQ(3 * kSecond, door->Int[IntKey::TriggerDueIn]);
  const auto suspended = Logged("Event suspend: Trigger, for: " + door->UID() +
                                " (a door), at: -, in: 3s");
  EXPECT_THAT(suspended, SizeIs(1));

  // Suspending what is not pending does nothing.
  door->Suspend(EventKey::Trigger);
  EXPECT_EQ(3 * kSecond, door->Int[IntKey::TriggerDueIn]);
  EXPECT_THAT(Logged("Event suspend"), SizeIs(1));

  // Time spent suspended does not count: scheduled again an hour later, it
  // fires 3 s after that.
  Advance(nanoseconds(3600 * kSecond));
  door->Schedule(EventKey::Trigger);
  EXPECT_EQ(3 * kSecond, Left(door, EventKey::Trigger));
  EXPECT_THAT(Logged("Event re-schedule: Trigger"), SizeIs(2));
  Advance(nanoseconds(3 * kSecond - 1));
  EXPECT_THAT(delivered_, IsEmpty());
  Advance(nanoseconds(1));
  ASSERT_THAT(delivered_, SizeIs(1));
  EXPECT_EQ(EventKey::Trigger, delivered_[0].event);
}

TEST_F(EventTest, CancelForgetsRemainingTime) {
  cfg.debugEvents = true;
  const ThingPtr door = Make("a door");
  door->Int.Set(IntKey::TriggerAfter, 10 * kSecond);
  door->Schedule(EventKey::Trigger);
  door->Suspend(EventKey::Trigger);
  ASSERT_GT(door->Int[IntKey::TriggerDueIn], 0);

  // A suspended event has no timer to stop: nothing is logged.
  door->Cancel(EventKey::Trigger);
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueIn]);
  EXPECT_THAT(Logged("Event cancel"), IsEmpty());

  door->Schedule(EventKey::Trigger);
  EXPECT_EQ(10 * kSecond, Left(door, EventKey::Trigger));
  EXPECT_THAT(Logged("Event schedule: Trigger"), SizeIs(2));

  const int64_t events = EventCount();
  door->Cancel(EventKey::Trigger);
  EXPECT_EQ(events - 1, EventCount());
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueIn]);
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueAt]);
  EXPECT_THAT(Logged("Event cancel: Trigger, for: " + door->UID() +
                     " (a door), at: -, in: -"),
              SizeIs(1));
}

TEST_F(EventTest, LogEventTruncatesToMillisecondsAndPrefersDueIn) {
  cfg.debugEvents = true;
  const ThingPtr t = Make("a clock");
  t->Int.Set(IntKey::HealthDueIn, 90 * kSecond + 250 * kMilli + 999'999);
  t->logEvent("suspend", EventKey::Health);
  EXPECT_THAT(Logged("Event suspend: Health, for: " + t->UID() +
                     " (a clock), at: -, in: 1m30.25s"),
              SizeIs(1));

  cfg.debugEvents = false;
  t->logEvent("suspend", EventKey::Health);
  EXPECT_THAT(Logged("Event "), SizeIs(1));
}

TEST_F(EventTest, FiredTimerRunsItsEventAsTheThingUnderTheWorldLock) {
  cfg.debugEvents = true;
  const ThingPtr apple = Make("an apple");
  apple->Int.Set(IntKey::ResetAfter, 2 * kMilli);
  bool lockHeld = false;
  bool stillListed = false;
  onDeliver_ = [&](const ThingPtr&, EventKey) {
    // BWL is held by the delivery: another thread cannot take it.
    std::thread([&] {
      lockHeld = !BWL.try_lock();
      if (!lockHeld) BWL.unlock();
    }).join();
  };
  SetEventRunner([&](const ThingPtr& actor, EventKey e) {
    stillListed = actor->Event.contains(e);
    delivered_.push_back({actor->UID(), e});
    actor->Cancel(e);
    onDeliver_(actor, e);
  });
  const int64_t events = EventCount();
  {
    std::lock_guard lock(BWL);
    apple->Schedule(EventKey::Reset);
  }

  Advance(nanoseconds(2 * kMilli));
  ASSERT_THAT(delivered_, SizeIs(1));
  EXPECT_EQ(apple->UID(), delivered_[0].uid);
  EXPECT_EQ(EventKey::Reset, delivered_[0].event);
  EXPECT_TRUE(lockHeld);
  EXPECT_TRUE(stillListed);  // the fired timer waits for its handler
  EXPECT_EQ(events, EventCount());
  EXPECT_THAT(Logged("Event delivered: Reset, for: " + apple->UID()),
              SizeIs(1));
  // The handler's cancel of a fired timer stops nothing and logs nothing.
  EXPECT_THAT(Logged("Event cancel"), IsEmpty());
}

TEST_F(EventTest, ResumedEventFiresAfterItsRemainingTime) {
  const ThingPtr rat = Make("a rat");
  rat->Int.Set(IntKey::ActionAfter, 3600 * kSecond);
  rat->Int.Set(IntKey::ActionDueIn, 5 * kMilli);
  rat->Schedule(EventKey::Action);
  Advance(nanoseconds(5 * kMilli - 1));
  EXPECT_THAT(delivered_, IsEmpty());
  Advance(nanoseconds(1));
  ASSERT_THAT(delivered_, SizeIs(1));
  EXPECT_EQ(rat->UID(), delivered_[0].uid);
}

TEST_F(EventTest, CancelledOrSuspendedTimerNeverFires) {
  const ThingPtr a = Make("a");
  const ThingPtr b = Make("b");
  for (const ThingPtr& t : {a, b}) {
    t->Int.Set(IntKey::CleanupAfter, 5 * kMilli);
    t->Schedule(EventKey::Cleanup);
  }
  a->Cancel(EventKey::Cleanup);
  b->Suspend(EventKey::Cleanup);
  const ThingPtr c = Make("c");
  c->Int.Set(IntKey::CleanupAfter, 20 * kMilli);
  c->Schedule(EventKey::Cleanup);
  Advance(nanoseconds(3600 * kSecond));
  ASSERT_THAT(delivered_, SizeIs(1));
  EXPECT_EQ(c->UID(), delivered_[0].uid);
}

// A timer that fires while a command holds BWL: its callback waits for the
// lock (Expire fires the timer, RunFired lets the callback go on), and by
// then the event may have been cancelled, replaced or its thing freed.
using LateCallbackTest = EventTest;

TEST_F(LateCallbackTest, DeliveryToAFreedThingDoesNothing) {
  const ThingPtr moth = Make("a moth");
  moth->Int.Set(IntKey::CleanupAfter, kMilli);
  {
    std::lock_guard lock(BWL);
    moth->Schedule(EventKey::Cleanup);
    clock_->Expire(nanoseconds(kMilli));
    // The timer has fired: stopping it now stops nothing.
    EXPECT_FALSE(moth->suspend(EventKey::Cleanup));
    moth->Int.Set(IntKey::CleanupAfter, kMilli);
    moth->schedule(EventKey::Cleanup);  // a new timer that Free will cancel
    moth->Free();
  }
  clock_->RunFired();
  Advance(nanoseconds(3600 * kSecond));
  EXPECT_THAT(delivered_, IsEmpty());
  EXPECT_EQ(IsKey::Freed, moth->Is);
}

TEST_F(LateCallbackTest, ReplacedTimersLateCallbackDoesNothing) {
  const ThingPtr door = Make("a door");
  door->Int.Set(IntKey::TriggerAfter, kMilli);
  {
    std::lock_guard lock(BWL);
    door->Schedule(EventKey::Trigger);
    clock_->Expire(nanoseconds(kMilli));
    // A player opens the door again: the Trigger restarts with a long delay
    // while the first one's callback waits for the lock.
    door->Int.Set(IntKey::TriggerAfter, 3600 * kSecond);
    door->Schedule(EventKey::Trigger);
  }
  clock_->RunFired();
  EXPECT_THAT(delivered_, IsEmpty());
  ASSERT_TRUE(door->Event.contains(EventKey::Trigger));
  EXPECT_EQ(3600 * kSecond, Left(door, EventKey::Trigger));
  Advance(nanoseconds(3600 * kSecond));
  EXPECT_THAT(delivered_, SizeIs(1));
}

TEST_F(EventTest, WithoutClockEventsAreBookkeepingOnly) {
  SetClock(nullptr);
  const ThingPtr t = Make("a lamp");
  t->Int.Set(IntKey::ActionAfter, kMilli);
  const int64_t events = EventCount();
  t->Schedule(EventKey::Action);
  EXPECT_EQ(events + 1, EventCount());
  EXPECT_GT(t->Int[IntKey::ActionDueAt], 0);
  EXPECT_EQ(0u, clock_->Pending());
  Advance(nanoseconds(3600 * kSecond));
  EXPECT_THAT(delivered_, IsEmpty());
  EXPECT_TRUE(t->suspend(EventKey::Action));
  EXPECT_EQ(events, EventCount());
}

TEST_F(EventTest, ThingWithPendingTimerIsReclaimedWhenDropped) {
  std::weak_ptr<Thing> weak;
  {
    ThingPtr t = NewThing();
    t->Int.Set(IntKey::ActionAfter, 3600 * kSecond);
    t->Schedule(EventKey::Action);
    weak = t;
    EXPECT_EQ(1u, clock_->Pending());
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(0u, clock_->Pending());
  Advance(nanoseconds(7200 * kSecond));
  EXPECT_THAT(delivered_, IsEmpty());
}

// The server's timers fire on a pool of threads while another thread keeps
// taking BWL to schedule, suspend and cancel the same things; run under
// ThreadSanitizer. This one runs on real Asio timers and waits for them.
TEST_F(EventTest, TimersOnAThreadPoolRaceCommandsCleanly) {
  asio::io_context io;
  SetClock(std::make_shared<AsioClock>(io.get_executor()));
  constexpr int kThings = 16;
  constexpr int kRounds = 300;
  std::vector<ThingPtr> things;
  for (int i = 0; i < kThings; ++i) {
    const ThingPtr t = Make("a gnat");
    t->Int.Set(IntKey::ActionAfter, 1 * kMilli);
    t->Int.Set(IntKey::ActionJitter, 2 * kMilli);
    things.push_back(t);
  }
  std::atomic<int> runs{0};
  // Like the Action handler: cancel, then schedule again.
  SetEventRunner([&](const ThingPtr& actor, EventKey e) {
    actor->Cancel(e);
    actor->Schedule(e);
    runs.fetch_add(1);
  });
  const int64_t events = EventCount();
  {
    std::lock_guard lock(BWL);
    for (const ThingPtr& t : things) t->Schedule(EventKey::Action);
  }

  auto work = asio::make_work_guard(io);
  std::vector<std::thread> pool;
  for (int i = 0; i < 4; ++i) pool.emplace_back([&io] { io.run(); });
  for (int round = 0; round < kRounds; ++round) {
    std::lock_guard lock(BWL);
    const ThingPtr& t = things[size_t(round % kThings)];
    switch (round % 3) {
      case 0:
        t->Suspend(EventKey::Action);
        break;
      case 1:
        t->Schedule(EventKey::Action);
        break;
      default:
        t->Cancel(EventKey::Action);
        t->Schedule(EventKey::Action);
    }
    (void)ThingCount();
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (runs.load() < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  {
    std::lock_guard lock(BWL);
    for (const ThingPtr& t : things) t->Cancel(EventKey::Action);
    EXPECT_EQ(events, EventCount());
  }
  work.reset();
  io.stop();
  for (std::thread& th : pool) th.join();
  SetClock(nullptr);
  EXPECT_GE(runs.load(), 50);
}

}  // namespace
}  // namespace tarnvel::core
