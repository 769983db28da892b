// What the game keeps about a player in the game beyond the world itself:
// when it last typed a command, whether it is away, and who paged it last.
// None of it is saved; it is kept by player UID while the player is in the
// game and forgotten when it leaves.
//
// Every operation here is called with BWL held.
#ifndef TARNVEL_CORE_PRESENCE_H_
#define TARNVEL_CORE_PRESENCE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/thing.h"

namespace tarnvel::core {

struct state;

struct Presence {
  // When the player last typed a command (or entered the game), in
  // nanoseconds on the clock of PresenceClock.
  int64_t lastCommand = 0;
  bool away = false;
  // What the player said with AWAY; empty for none.
  std::string awayNote;
  // The UID and the name of the player who paged this one last; empty when
  // nobody has.
  std::string pagedBy;
  std::string pagedByName;
};

// The time the idle times are counted on: the game's wall clock, in
// nanoseconds since 1970.
int64_t PresenceClock();

// Returns the presence of the player with uid, made (idle from now) when
// there is none yet. The reference is good until ForgetPresence of uid.
Presence& PresenceOf(std::string_view uid);

// Returns the presence of the player with uid, or nullptr when there is
// none (it never typed a command nor entered the game).
const Presence* FindPresence(std::string_view uid);

// Drops what is kept about the player with uid; called when it leaves the
// game.
void ForgetPresence(std::string_view uid);

// Drops everything kept about every player (tests start from nothing).
void ForgetAllPresence();

// Called for every line a player types, after the parser has taken the
// command word and before the handler runs: the line counts as activity,
// and any command but AWAY ends being away (the player is told so).
// Does nothing for an actor that is not a player.
void NoteTyped(state& s);

// Returns the time the player with uid has been idle, in nanoseconds (0 for
// one with no presence).
int64_t IdleTime(std::string_view uid);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_PRESENCE_H_
