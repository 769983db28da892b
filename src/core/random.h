// The game's random choices, all drawn from one engine: the jitter of timed
// events, who strikes in a round of a fight and how hard, where a player
// enters the world and where a dead one comes back, which idle action a
// creature takes, which of equal things ANY picks. Start-up seeds it once; a
// test seeds it to replay the same draws, or scripts them.
#ifndef TARNVEL_CORE_RANDOM_H_
#define TARNVEL_CORE_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnvel::core {

// Restarts the engine from seed: the same seed gives the same draws. Until
// it is called the engine is seeded from the system's entropy source.
// Safe from any thread, as every draw is.
void SeedRandom(uint64_t seed);

// Returns an integer drawn uniformly from [lo, hi]. REQUIRES: lo <= hi.
int64_t randomBetween(int64_t lo, int64_t hi);

// Returns an index drawn uniformly from [0, n). REQUIRES: n > 0.
size_t randomIndex(size_t n);

// Replaces every draw by draw(lo, hi) (an index below n asks for (0, n-1)),
// for tests that script a fight; an empty function goes back to the engine.
using RandomDraw = std::function<int64_t(int64_t lo, int64_t hi)>;
void SetRandomDraws(RandomDraw draw);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_RANDOM_H_
