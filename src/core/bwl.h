// BWL, the big world lock: one mutex over every Thing and every global table
// and registry of the game core.
#ifndef TARNVEL_CORE_BWL_H_
#define TARNVEL_CORE_BWL_H_

#include <mutex>

namespace tarnvel::core {

// Not reentrant. Take it with a scoped guard (std::lock_guard), hold it for
// the whole of a command, a timer delivery, world loading or a player's
// entry and removal, and never across a co_await. Where a task holds two
// locks, BWL comes first.
inline std::mutex BWL;

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_BWL_H_
