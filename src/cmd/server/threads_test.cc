#include "cmd/server/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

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

}  // namespace
}  // namespace tarnvel::server
