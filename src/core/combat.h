// Fights between players and creatures: starting a fight, its rounds, the
// death of a fighter and the corpse it leaves, and ending a fighter's
// fights.
//
// Everything here is called with BWL held. The handlers Attack ("HIT",
// "ATTACK", "KILL") and Combat ("$COMBAT") are declared in core/command.h.
#ifndef TARNVEL_CORE_COMBAT_H_
#define TARNVEL_CORE_COMBAT_H_

#include <cstdint>

#include "core/thing.h"

namespace tarnvel::core {

// The delay between two rounds of a fight, in nanoseconds.
inline constexpr int64_t roundDuration = 3'000'000'000;

// How long a corpse lies before it turns to dust, in nanoseconds.
inline constexpr int64_t corpseCleanup = 60'000'000'000;

// Takes opponent off fighter's Any[Opponents] (one occurrence of its UID).
// When that leaves fighter with no opponent, or when opponent is null, the
// fighter stops fighting altogether: its Combat event is cancelled, its
// Action event is scheduled again (nothing happens for a fighter without
// Action timing, such as a player), and its Ref[Opponent] and
// Any[Opponents] are removed. An opponent that is not on the list changes
// nothing unless the list was empty already.
// REQUIRES: BWL held; fighter not null.
void stopCombat(const ThingPtr& fighter, const ThingPtr& opponent);

// Returns the corpse of dead, a new thing listed in the In of dead's
// Ref[Where] (when it has one): named "the corpse of " and dead's Name,
// with dead's Description, aliases (dead's UID replaced by "CORPSE") and
// qualifiers, and a Cleanup that turns it to dust after corpseCleanup. The
// Cleanup event is not scheduled here.
// REQUIRES: BWL held; dead not null.
ThingPtr createCorpse(const ThingPtr& dead);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_COMBAT_H_
