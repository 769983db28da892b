// Fights between players and creatures: ending a fighter's fights.
//
// Everything here is called with BWL held.
#ifndef TARNVEL_CORE_COMBAT_H_
#define TARNVEL_CORE_COMBAT_H_

#include "core/thing.h"

namespace tarnvel::core {

// Takes opponent off fighter's Any[Opponents] (one occurrence of its UID).
// When that leaves fighter with no opponent, or when opponent is null, the
// fighter stops fighting altogether: its Combat event is cancelled, its
// Action event is scheduled again (nothing happens for a fighter without
// Action timing, such as a player), and its Ref[Opponent] and
// Any[Opponents] are removed. An opponent that is not on the list changes
// nothing unless the list was empty already.
// REQUIRES: BWL held; fighter not null.
void stopCombat(const ThingPtr& fighter, const ThingPtr& opponent);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_COMBAT_H_
