// Quitting and saving: what leaves the world with a player, and the
// player file that keeps the player between visits.
//
// SAVE and QUIT run under BWL like every command. With a writer (Writer())
// they take a snapshot of the player file and write it off the lock; the
// command's state then holds a PendingSave for the connection to wait on.
#ifndef TARNVEL_CORE_CMD_QUIT_H_
#define TARNVEL_CORE_CMD_QUIT_H_

#include <asio/any_io_executor.hpp>
#include <expected>
#include <memory>
#include <string>

#include "core/file_replace.h"
#include "core/pending_save.h"
#include "core/save_writer.h"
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

// The player file of player as it stands: the account header, then the
// records of the player and of everything it carries, with the file's path
// (cfg.playerPath joined with the account key and ".trj") and that of its
// ".tmp" file. An empty cfg.playerPath or an account key that is no plain
// file name is an error. REQUIRES: BWL held.
[[nodiscard]] std::expected<PlayerSnapshot, FileError> snapshotPlayer(
    const Thing& player);

// Writes the player file of player at once, through its ".tmp" file,
// crash-safely (ReplaceFile). On failure the old player file is as it was
// and the error says why. REQUIRES: BWL held.
[[nodiscard]] std::expected<void, FileError> savePlayer(const Thing& player);

// Whether a save made outside a command tells the player it succeeded; a
// failure is always told ("You could not be saved...") and logged.
enum class SaveNotice { kAlways, kFailureOnly };

// Saves player as SAVE does, outside any command (autosave, shutdown): the
// snapshot is handed to Writer() and the outcome posted to the player's
// mailbox when the file is in place. Without a writer the file is written at
// once. Returns whether the save went to the writer. REQUIRES: BWL held.
bool SaveInBackground(const ThingPtr& player, SaveNotice notice);

// Writes the file of a new account as its character first enters the world,
// so that the account exists on disk before the player can act: another
// connection's account prompt finds it and a crash of the server keeps it.
// Takes BWL for the snapshot; the write goes to Writer() (at once without
// one), and the returned wait finishes once it is over. A failure is told to
// the player in red and logged; the player plays on and later saves retry.
std::shared_ptr<PendingSave> SaveNewAccount(const ThingPtr& player);

// Where a QUIT whose file has been written takes the player out of the
// world (a command of its own, under BWL). Start-up gives the io_context;
// unset, it happens on the writer thread.
// REQUIRES: no command is running.
void FinishQuitsOn(asio::any_io_executor executor);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_CMD_QUIT_H_
