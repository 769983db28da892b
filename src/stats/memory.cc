#include "stats/memory.h"

#include <atomic>

#ifdef TARNVEL_TCMALLOC
#include <gperftools/malloc_extension.h>
#include <gperftools/malloc_hook.h>
#endif

namespace tarnvel::stats {
namespace {

std::atomic<uint64_t> allocatedBytes{0};
std::atomic<int64_t> liveObjects{0};

#ifdef TARNVEL_TCMALLOC
// The hooks run inside every malloc and free: they only bump counters.
void OnNew(const void* ptr, size_t size) {
  if (ptr == nullptr) return;
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  liveObjects.fetch_add(1, std::memory_order_relaxed);
}

void OnDelete(const void* ptr) {
  if (ptr == nullptr) return;
  liveObjects.fetch_sub(1, std::memory_order_relaxed);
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
  int64_t live = liveObjects.load(std::memory_order_relaxed);
  return MemoryFigures{allocatedBytes.load(std::memory_order_relaxed),
                       live < 0 ? 0 : static_cast<uint64_t>(live)};
}

void ReclaimMemory() {
#ifdef TARNVEL_TCMALLOC
  MallocExtension::instance()->ReleaseFreeMemory();
#endif
}

}  // namespace tarnvel::stats
