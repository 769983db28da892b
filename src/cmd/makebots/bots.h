// Bot accounts for swarm: player files in the server's own layout, one per
// simulated player, whose account ID and password are both the bot's name.
//
// The files are made by the server's own code: the character is filled in
// as the login front end fills in a new one, and written as SAVE writes it.
#ifndef TARNVEL_CMD_MAKEBOTS_BOTS_H_
#define TARNVEL_CMD_MAKEBOTS_BOTS_H_

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "login/password_hash.h"

namespace tarnvel::makebots {

// Returns "BOT" followed by number in decimal ("BOT10"): the name swarm
// gives the bot, and so its account ID and its password.
std::string BotID(std::int64_t number);

// Returns the name of the bot's character: "Bot" followed by the decimal
// digits of number spelled as the letters a to j (0 is a, 9 is j), so that
// BOT10 plays "Botba". A character's name is letters only; digits would make
// a name that no player could have chosen.
// REQUIRES: 0 <= number < 10^12, so that the name has at most 15 letters.
std::string CharacterName(std::int64_t number);

// Why the bot accounts could not all be written.
struct Error {
  std::string message;
  const std::string& ToString() const { return message; }
};

// A hash cost for bot accounts that load runs log in to thousands of times:
// still a real memory-hard hash, but cheap. Never for a person's account.
inline constexpr login::HashCost kLowCost = {1, 64};

struct Plan {
  std::int64_t first = 0;  // the number of the first bot
  std::int64_t count = 0;  // how many bots, numbered from first on
  // The data directory; the files go into its "players" directory, which
  // is made if it is missing.
  std::string dataDir;
  // Replace the file of an account that has one already.
  bool force = false;
  // The cost of each bot's password hash: the server's configured one, or
  // kLowCost when asked for (the server checks each record with its own).
  login::HashCost cost;
  // Called after each account with how many are done, when given.
  std::function<void(std::int64_t done)> progress;
};

struct Summary {
  std::string playerDir;
  std::int64_t written = 0;
  std::int64_t kept = 0;  // existing files left alone
};

// Writes the player files of bots plan.first to plan.first + plan.count - 1
// into plan.dataDir's players directory: for each a new character made as
// the server makes one at account creation, with the account ID and
// password BotID(number) (its hash at plan.cost, salted afresh), the name
// CharacterName(number) and a gender that alternates (even numbers male, odd
// ones female), saved through a ".tmp" file as SAVE saves it. Points the game
// core's player directory (core::cfg.playerPath) at that directory. Stops at
// the first file that cannot be written and returns why; the files written
// before it stay. Not safe for concurrent use.
[[nodiscard]] std::expected<Summary, Error> MakeBots(const Plan& plan);

}  // namespace tarnvel::makebots

#endif  // TARNVEL_CMD_MAKEBOTS_BOTS_H_
