// The passes of the world checker, one kind of fault each. Every pass reads
// the zones and the world and appends its findings; a new kind of finding is
// one more pass in the table of check.cc.
#ifndef TARNVEL_WORLD_CHECK_PASSES_H_
#define TARNVEL_WORLD_CHECK_PASSES_H_

#include "world/check_input.h"
#include "world/finding.h"

namespace tarnvel::world {

// Zones the loader skips as disabled, headers without a Ref, zone Refs that
// two files share.
void CheckZones(const CheckInput& in, Findings& found);

// Records without a Ref, and Refs that two records of one file share.
void CheckRefs(const CheckInput& in, Findings& found);

// Fields no code reads, fields that mean nothing on the kind of record they
// are on, and keys, commands and directions inside values that nothing
// knows.
void CheckFields(const CheckInput& in, Findings& found);

// Exits to no location, locations no start reaches, a world without a
// start, and (as notes) exits without a way back.
void CheckExits(const CheckInput& in, Findings& found);

// Doors whose other side is missing or that lie where they block nothing.
void CheckDoors(const CheckInput& in, Findings& found);

// Things that never come into play, and creatures that cannot be fought in
// a zone where others can.
void CheckThings(const CheckInput& in, Findings& found);

// Command words a player may see that no help topic finds, when any help
// was loaded: a world without help has nothing to check. REQUIRES: the
// commands registered and LoadHelp run.
void CheckHelp(const CheckInput& in, Findings& found);

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_CHECK_PASSES_H_
