// Quitting and saving: what leaves the world with a player, and the
// player file that keeps the player between visits.
//
// Everything here is called with BWL held.
#ifndef TARNVEL_CORE_CMD_QUIT_H_
#define TARNVEL_CORE_CMD_QUIT_H_

#include <expected>
#include <string>

#include "core/file_replace.h"
#include "core/state.h"
#include "core/thing.h"
#include "recordjar/recordjar.h"

namespace tarnvel::core {

// Hands back every unique item of the world (a thing with an Origin) found
// in what's In at any depth: the actor of s is told it cannot take the item
// along, gets back the body slots the item occupied, and the item is junked
// so that it returns to its origin. What a handed-back item contains goes
// with it. REQUIRES: BWL held.
void quitUniqueCheck(state& s, const ThingPtr& what);

// Appends to jar the record of thing (unless it has an Origin) and then,
// depth first, those of everything in its In and then its Out.
// REQUIRES: BWL held.
void save(const Thing& thing, recordjar::Jar& jar);

// The account header record of a player file: Account, Created, Password,
// Permissions, Player and Salt of player.
recordjar::Record accountHeader(const Thing& player);

// Writes the player file of player (cfg.playerPath joined with the account
// key and ".trj") through a ".tmp" file beside it, crash-safely
// (ReplaceFile). The file holds the account header, then the records of the
// player and of everything it carries. On failure the old player file is as
// it was and the error says why; an empty cfg.playerPath or an account key
// that is no plain file name is an error too. REQUIRES: BWL held.
[[nodiscard]] std::expected<void, FileError> savePlayer(const Thing& player);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_CMD_QUIT_H_
