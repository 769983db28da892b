#include "stats/memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarnvel::stats {
namespace {

#ifdef TARNVEL_TCMALLOC
TEST(Memory, AllocationsRaiseBothFiguresAndFreesLowerLiveObjects) {
  MemoryFigures before = ReadMemory();
  std::vector<char*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(new char[1000]);
  MemoryFigures during = ReadMemory();
  for (char* b : blocks) delete[] b;
  MemoryFigures after = ReadMemory();

  EXPECT_GE(during.allocs - before.allocs, 100u * 1000u);
  EXPECT_GE(during.objects, before.objects + 100);
  EXPECT_LE(after.objects + 100, during.objects);
  EXPECT_GE(after.allocs, during.allocs);  // a running total never drops
}

// Every thread counts in its own place; the figures are the sum of all,
// whichever thread frees what another allocated.
TEST(Memory, CountsEveryThreadAndFreesOnOtherThreads) {
  constexpr int kThreads = 8;
  constexpr int kBlocks = 50;
  MemoryFigures before = ReadMemory();
  std::vector<std::vector<char*>> made(kThreads);
  {
    std::vector<std::jthread> threads;
    for (auto& blocks : made) {
      threads.emplace_back([&blocks] {
        for (int i = 0; i < kBlocks; ++i) blocks.push_back(new char[1000]);
      });
    }
  }
  MemoryFigures during = ReadMemory();
  EXPECT_GE(during.allocs - before.allocs, kThreads * kBlocks * 1000u);
  EXPECT_GE(during.objects, before.objects + kThreads * kBlocks);
  // Freed here, on the test's thread: its own count goes below what it
  // allocated, the total still comes back down.
  for (auto& blocks : made) {
    for (char* b : blocks) delete[] b;
  }
  MemoryFigures after = ReadMemory();
  EXPECT_LE(after.objects + kThreads * kBlocks, during.objects);
}
#else
TEST(Memory, FiguresStayZeroWithoutAllocatorHooks) {
  std::vector<char> v(4096);
  MemoryFigures m = ReadMemory();
  EXPECT_EQ(0u, m.allocs);
  EXPECT_EQ(0u, m.objects);
  ReclaimMemory();
}
#endif

}  // namespace
}  // namespace tarnvel::stats
