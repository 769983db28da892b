// Process memory figures for the statistics line, from the allocator.
#ifndef TARNVEL_STATS_MEMORY_H_
#define TARNVEL_STATS_MEMORY_H_

#include <cstdint>

namespace tarnvel::stats {

struct MemoryFigures {
  uint64_t allocs = 0;   // bytes allocated since the process started
  uint64_t objects = 0;  // allocations currently live (allocations - frees)
};

// Returns the figures counted by the allocator's hooks. In builds without
// tcmalloc (the sanitizer builds) the allocator offers no hooks and both
// figures stay 0. Safe from any thread.
MemoryFigures ReadMemory();

// Asks the allocator to hand unused memory back to the system, so that later
// figures show live memory only. Does nothing without tcmalloc.
void ReclaimMemory();

}  // namespace tarnvel::stats

#endif  // TARNVEL_STATS_MEMORY_H_
