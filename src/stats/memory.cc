#include "stats/memory.h"

#include <atomic>
#include <cstddef>

#ifdef TARNVEL_TCMALLOC
#include <gperftools/malloc_extension.h>
#include <gperftools/malloc_hook.h>
#endif

namespace tarnvel::stats {
namespace {

// The counters are kept per thread and summed when read: two counters
// shared by every thread would move their cache line between the CPUs on
// every allocation. Threads take the slots in turn; once there have been
// more threads than slots (the save writer starts helpers per batch), two
// threads may share one, which the atomic additions keep exact.
constexpr std::size_t kSlots = 64;

struct alignas(64) Slot {
  std::atomic<uint64_t> allocatedBytes{0};
  // Allocations less frees made on this thread; one thread's frees of
  // another's memory make single slots negative, never the sum.
  std::atomic<int64_t> liveObjects{0};
};

Slot slots[kSlots];
std::atomic<std::size_t> slotsTaken{0};

#ifdef TARNVEL_TCMALLOC
// The slot of the calling thread, plus one; 0 until its first allocation. A
// plain value, so that reading it inside malloc runs no initialiser and
// allocates nothing.
thread_local std::size_t mySlot = 0;

Slot& slot() {
  if (mySlot == 0) {
    mySlot = slotsTaken.fetch_add(1, std::memory_order_relaxed) % kSlots + 1;
  }
  return slots[mySlot - 1];
}

// The hooks run inside every malloc and free: they only bump counters.
void OnNew(const void* ptr, size_t size) {
  if (ptr == nullptr) return;
  Slot& s = slot();
  s.allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  s.liveObjects.fetch_add(1, std::memory_order_relaxed);
}

void OnDelete(const void* ptr) {
  if (ptr == nullptr) return;
  slot().liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

// Installed before main so that the figures count from process start.
// Frees of memory allocated before the hooks went in can drive the live
// count below zero for a moment; ReadMemory clamps it.
const bool hooksInstalled = [] {
  MallocHook::AddNewHook(&OnNew);
  MallocHook::AddDeleteHook(&OnDelete);
  return true;
}();
#endif

}  // namespace

MemoryFigures ReadMemory() {
  uint64_t bytes = 0;
  int64_t live = 0;
  for (const Slot& s : slots) {
    bytes += s.allocatedBytes.load(std::memory_order_relaxed);
    live += s.liveObjects.load(std::memory_order_relaxed);
  }
  return MemoryFigures{bytes, live < 0 ? 0 : static_cast<uint64_t>(live)};
}

void ReclaimMemory() {
#ifdef TARNVEL_TCMALLOC
  MallocExtension::instance()->ReleaseFreeMemory();
#endif
}

}  // namespace tarnvel::stats
