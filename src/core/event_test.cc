#include "core/event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/bwl.h"
#include "core/test_world.h"
#include "core/thing.h"

namespace tarnvel::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class EventTest : public TestWorld {
 protected:
  // Returns the time until e on t fires, read from its DueAt.
  static int64_t Left(const ThingPtr& t, EventKey e) {
    return t->Int[EventInt(e, DueAtOffset)] - Now();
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
  EXPECT_GT(Left(ball, EventKey::Cleanup), 9 * kSecond);
  EXPECT_LE(Left(ball, EventKey::Cleanup), 10 * kSecond);
  const auto lines = Logged("Event schedule: Cleanup, for: " + ball->UID() +
                            " (a ball), at: ");
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_TRUE(RE2::PartialMatch(
      lines[0], R"(at: [A-Z][a-z]{2} [ 123][0-9] )"
                R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9], in: 9\.9)"))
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
  EXPECT_LT(hi, 15 * kSecond + 100 * kMilli);  // the clock moves between reads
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
  EXPECT_GT(Left(door, EventKey::Trigger), 3 * kSecond);
  EXPECT_LE(Left(door, EventKey::Trigger), 4 * kSecond);
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueIn]);
  EXPECT_THAT(Logged("Event re-schedule: Trigger"), SizeIs(1));

  const int64_t events = EventCount();
  door->Suspend(EventKey::Trigger);
  EXPECT_EQ(events - 1, EventCount());
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
  EXPECT_EQ(0, door->Int[IntKey::TriggerDueAt]);
  const int64_t kept = door->Int[IntKey::TriggerDueIn];
  EXPECT_GT(kept, 3 * kSecond);
  EXPECT_LE(kept, 4 * kSecond);
  const auto suspended = Logged("Event suspend: Trigger, for: " + door->UID() +
                                " (a door), at: -, in: 3.9");
  EXPECT_THAT(suspended, SizeIs(1));

  // Suspending what is not pending does nothing.
  door->Suspend(EventKey::Trigger);
  EXPECT_EQ(kept, door->Int[IntKey::TriggerDueIn]);
  EXPECT_THAT(Logged("Event suspend"), SizeIs(1));

  door->Schedule(EventKey::Trigger);
  EXPECT_LE(Left(door, EventKey::Trigger), kept);
  EXPECT_GT(Left(door, EventKey::Trigger), kept - kSecond);
  EXPECT_THAT(Logged("Event re-schedule: Trigger"), SizeIs(2));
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
  EXPECT_GT(Left(door, EventKey::Trigger), 9 * kSecond);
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

  ASSERT_TRUE(RunUntilDelivered(1));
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
  ASSERT_TRUE(RunUntilDelivered(1));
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
  ASSERT_TRUE(RunUntilDelivered(1));
  ASSERT_THAT(delivered_, SizeIs(1));
  EXPECT_EQ(c->UID(), delivered_[0].uid);
}

// Runs the io_context on a thread of its own while the test holds BWL, so
// that a timer fires and its callback waits for the lock, as it would while
// a player's command runs.
class LateCallbackTest : public EventTest {
 protected:
  void StartRunner() {
    runner_ = std::thread([this] {
      auto work = asio::make_work_guard(io_);
      io_.run_for(std::chrono::milliseconds(500));
    });
  }
  void TearDown() override {
    io_.stop();
    if (runner_.joinable()) runner_.join();
    EventTest::TearDown();
  }
  std::thread runner_;
};

TEST_F(LateCallbackTest, DeliveryToAFreedThingDoesNothing) {
  const ThingPtr moth = Make("a moth");
  moth->Int.Set(IntKey::CleanupAfter, kMilli);
  {
    std::unique_lock lock(BWL);
    moth->Schedule(EventKey::Cleanup);
    StartRunner();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The timer has fired: stopping it now stops nothing.
    EXPECT_FALSE(moth->suspend(EventKey::Cleanup));
    moth->Int.Set(IntKey::CleanupAfter, kMilli);
    moth->schedule(EventKey::Cleanup);  // a new timer that Free will cancel
    moth->Free();
  }
  io_.stop();
  runner_.join();
  EXPECT_THAT(delivered_, IsEmpty());
  EXPECT_EQ(IsKey::Freed, moth->Is);
}

TEST_F(LateCallbackTest, ReplacedTimersLateCallbackDoesNothing) {
  const ThingPtr door = Make("a door");
  door->Int.Set(IntKey::TriggerAfter, kMilli);
  {
    std::unique_lock lock(BWL);
    door->Schedule(EventKey::Trigger);
    StartRunner();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A player opens the door again: the Trigger restarts with a long delay
    // while the first one's callback waits for the lock.
    door->Int.Set(IntKey::TriggerAfter, 3600 * kSecond);
    door->Schedule(EventKey::Trigger);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  io_.stop();
  runner_.join();
  EXPECT_THAT(delivered_, IsEmpty());
  ASSERT_TRUE(door->Event.contains(EventKey::Trigger));
  EXPECT_GT(Left(door, EventKey::Trigger), 3599 * kSecond);
}

TEST_F(EventTest, WithoutExecutorEventsAreBookkeepingOnly) {
  SetTimerExecutor(asio::any_io_executor());
  const ThingPtr t = Make("a lamp");
  t->Int.Set(IntKey::ActionAfter, kMilli);
  const int64_t events = EventCount();
  t->Schedule(EventKey::Action);
  EXPECT_EQ(events + 1, EventCount());
  EXPECT_GT(t->Int[IntKey::ActionDueAt], 0);
  EXPECT_FALSE(RunUntilDelivered(1, std::chrono::milliseconds(30)));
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
  }
  EXPECT_TRUE(weak.expired());
  io_.restart();
  io_.poll();
  EXPECT_THAT(delivered_, IsEmpty());
}

// Timers fire on a pool of threads while another thread keeps taking BWL to
// schedule, suspend and cancel the same things; run under ThreadSanitizer.
TEST_F(EventTest, TimersOnAThreadPoolRaceCommandsCleanly) {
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

  auto work = asio::make_work_guard(io_);
  std::vector<std::thread> pool;
  for (int i = 0; i < 4; ++i) pool.emplace_back([this] { io_.run(); });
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
  io_.stop();
  for (std::thread& th : pool) th.join();
  EXPECT_GE(runs.load(), 50);
}

}  // namespace
}  // namespace tarnvel::core
