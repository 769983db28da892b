// Turning the login's result into a player in the world: a returning player
// assembled from the records of its file, a new character filled in, and the
// placing of either at a start location.
#ifndef TARNVEL_CORE_PLAYER_ASSEMBLY_H_
#define TARNVEL_CORE_PLAYER_ASSEMBLY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/thing.h"
#include "recordjar/recordjar.h"

namespace tarnvel::core {

// Replaces thing, the login's object holding the account's attributes
// (Account, Password, Salt, Created, Permissions), by the player described by
// records, the records of the account file after its header; the first one is
// the player's. The player takes uid as its UID and reference and statusSeq
// as its status line; everything it carries gets fresh UIDs. The login's
// object is freed. Inventory entries that name no record are logged as
// warnings, with uid in front, and skipped. Takes BWL for the timers the
// player's things start. file names the account file in warnings about its
// values. REQUIRES: records is not empty; thing is not in the world.
void AssemblePlayer(const recordjar::Jar& records, ThingPtr& thing,
                    const std::string& uid, std::string_view statusSeq,
                    std::string_view file = {});

// Fills t in place as a new character with the defaults of one, keeping the
// Name and Gender the login set; statusSeq is its status line. Writes
// nothing.
void CreatePlayer(Thing& t, std::string_view statusSeq);

// Places player at a start location picked at random, under BWL. Returns
// false, having placed nothing, when the world has no start location.
bool EnterWorld(const ThingPtr& player);

// Removes the Origin reference of thing and, recursively, of everything in
// its In and Out collections.
void clearOrigins(const ThingPtr& thing);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_PLAYER_ASSEMBLY_H_
