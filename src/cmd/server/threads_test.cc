#include "cmd/server/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarnvel::server {
namespace {

// Runs body on a thread of its own pinned to the first CPUs this process may
// use, so the test's own affinity is left alone.
template <typename Body>
void OnCpus(int wanted, Body body) {
  std::thread t([&] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &mine)) {
        CPU_SET(cpu, &pinned);
        ++taken;
      }
    }
    if (taken < wanted) GTEST_SKIP() << "only " << taken << " CPUs allowed";
    ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    body();
  });
  t.join();
}

TEST(ThreadCount, FollowsTheCpusAllowedNotTheMachine) {
  OnCpus(1, [] { EXPECT_EQ(ThreadCount(0), 1); });
  OnCpus(2, [] { EXPECT_EQ(ThreadCount(0), 2); });
}

TEST(ThreadCount, ASettingAboveZeroWinsOverTheCpus) {
  OnCpus(1, [] {
    EXPECT_EQ(ThreadCount(4), 4);
    EXPECT_EQ(ThreadCount(-3), 1);
    EXPECT_EQ(ThreadCount(100000), kMaxThreads);
  });
}

// Which thread ran the handlers posted to each executor Next gave out.
struct Seen {
  std::mutex mu;
  std::map<int, std::set<std::thread::id>> byTurn;
  std::atomic<int> left{0};
};

// Connections are dealt out in turn, and each one's handlers all run on one
// thread, a different one for each context: so a connection never needs a
// strand, and the contexts share the work.
TEST(IoThreads, DealsConnectionsInTurnEachOnAThreadOfItsOwn) {
  constexpr int kThreads = 3;
  constexpr int kRounds = 4;
  asio::io_context main(1);
  IoThreads threads(main, kThreads);
  Seen seen;
  seen.left = kThreads * kRounds * 10;
  for (int i = 0; i < kThreads * kRounds; ++i) {
    auto ex = threads.Next();
    for (int k = 0; k < 10; ++k) {
      asio::post(ex, [&seen, &main, turn = i % kThreads] {
        {
          std::lock_guard lock(seen.mu);
          seen.byTurn[turn].insert(std::this_thread::get_id());
        }
        if (--seen.left == 0) main.stop();
      });
    }
  }
  // Work of its own keeps main running until the last handler stops it.
  auto busy = asio::make_work_guard(main);
  threads.Run();
  ASSERT_EQ(seen.left, 0);
  std::set<std::thread::id> all;
  for (const auto& [turn, ids] : seen.byTurn) {
    EXPECT_EQ(ids.size(), 1u) << "turn " << turn;
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads));
  EXPECT_TRUE(all.contains(std::this_thread::get_id()));
}

// A context without connections keeps its thread waiting for the next one
// instead of letting it end; Run still returns once main stops.
TEST(IoThreads, AnIdleContextServesALaterConnectionAndStopsWithMain) {
  asio::io_context main(1);
  IoThreads threads(main, 2);
  threads.Next();  // main's turn
  auto idle = threads.Next();
  std::atomic<bool> ran{false};
  auto busy = asio::make_work_guard(main);
  asio::steady_timer later(main, std::chrono::milliseconds(50));
  later.async_wait([&](std::error_code) {
    asio::post(idle, [&] {
      ran = true;
      asio::post(main, [&] { main.stop(); });
    });
  });
  // Should the post never run, the test ends all the same.
  asio::steady_timer giveUp(main, std::chrono::seconds(10));
  giveUp.async_wait([&](std::error_code) { main.stop(); });
  threads.Run();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tarnvel::server
