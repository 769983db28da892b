// Random choices of the game: the action an event runs, the thing a
// command picks among equal matches.
#ifndef TARNVEL_CORE_RANDOM_H_
#define TARNVEL_CORE_RANDOM_H_

#include <cstddef>

namespace tarnvel::core {

// A uniformly drawn index in [0, n). REQUIRES: n > 0.
size_t randomIndex(size_t n);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_RANDOM_H_
