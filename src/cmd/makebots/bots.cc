/*
 * Writes the accounts of a range of bots as player files. MakeBots checks the range, makes the
 * directory and points the core's settings at it, and only then calls writeBot for each number,
 * which hashes the password, fills in a character and saves it. The first error ends the run and
 * leaves the settings changed.
 */
#include "cmd/makebots/bots.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/bwl.h"
#include "core/cmd_quit.h"
#include "core/player_assembly.h"
#include "core/thing.h"
#include "login/password.h"
#include "login/password_hash.h"
#include "term/term.h"

namespace tarnvel::makebots {
namespace {

namespace fs = std::filesystem;
using core::AsKey;

// The terminal swarm reports; the status line of the new character is laid
// out for it, as the server would have done at its creation.
constexpr int kWidth = 80;
constexpr int kHeight = 25;

// The largest number whose character name stays within 15 letters.
constexpr std::int64_t kLastNumber = 999'999'999'999;

enum class Outcome { kWritten, kKept };

// Keeps an existing file unless forced, and decides that before the costly hash is made.
std::expected<Outcome, Error> writeBot(const fs::path& dir, std::int64_t number,
                                       const Plan& plan) {
  const std::string id = BotID(number);
  const std::string key = login::AccountKey(id);
  const fs::path file = dir / (key + ".trj");
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  if (ec) {
    return std::unexpected(Error{fmt::format("{}: cannot check {}: {}", id,
                                             file.string(), ec.message())});
  }
  if (exists && !plan.force) return Outcome::kKept;

  // The account creation of the front end needs nothing of a connection
  // but the terminal size.
  core::ThingPtr player = core::NewThing();
  core::Thing& t = *player;
  // Hashing is slow by design, so it is done before the world lock is taken; the lock covers just
  // the save and the freeing.
  auto hash = login::HashPassword(id, plan.cost);
  if (!hash) {
    return std::unexpected(
        Error{fmt::format("{}: cannot hash: {}", id, hash.error().ToString())});
  }
  t.As.Set(AsKey::Account, key);
  t.As.Set(AsKey::Password, *hash);
  t.As.Set(AsKey::Name, CharacterName(number));
  t.As.Set(AsKey::Gender, number % 2 == 0 ? "MALE" : "FEMALE");
  core::CreatePlayer(t, term::Status(kHeight, kWidth));

  std::lock_guard world(core::BWL);
  // The result is looked at after Free, so the player is freed whether or not the save worked.
  auto saved = core::savePlayer(t);
  player->Free();
  if (!saved) {
    return std::unexpected(
        Error{fmt::format("{}: {}", id, saved.error().ToString())});
  }
  return Outcome::kWritten;
}

}  // namespace

std::string BotID(std::int64_t number) { return fmt::format("BOT{}", number); }

// REQUIRES a number of 0 or more: a minus sign would come out as '^', which is no letter.
std::string CharacterName(std::int64_t number) {
  std::string name = "Bot";
  for (char digit : fmt::format("{}", number)) {
    name += static_cast<char>('a' + (digit - '0'));
  }
  return name;
}

std::expected<Summary, Error> MakeBots(const Plan& plan) {
  // Compares count with the room left from first on. With first at 999'999'999'999 there is room
  // for one bot, so a count of 2 is refused.
  if (plan.first < 0 || plan.count < 0 ||
      plan.count > kLastNumber + 1 - plan.first) {
    return std::unexpected(Error{
        fmt::format("bot numbers {} to {} are out of range (0 to {})",
                    plan.first, plan.first + plan.count - 1, kLastNumber)});
  }
  Summary summary;
  const fs::path dir = fs::path(plan.dataDir) / "players";
  summary.playerDir = dir.string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(Error{
        fmt::format("cannot make {}: {}", summary.playerDir, ec.message())});
  }

  // Changes a copy of the current settings, so that the others stay as they are. It must precede
  // the loop, as savePlayer is given no directory.
  core::Settings settings = core::cfg;
  settings.playerPath = summary.playerDir;
  core::Config(settings);

  for (std::int64_t n = plan.first; n < plan.first + plan.count; ++n) {
    auto outcome = writeBot(dir, n, plan);
    if (!outcome) return std::unexpected(outcome.error());
    // The conditional yields one of the two counters itself, and the increment applies to that.
    ++(*outcome == Outcome::kWritten ? summary.written : summary.kept);
    // Kept accounts count as done too.
    if (plan.progress) plan.progress(n - plan.first + 1);
  }
  return summary;
}

}  // namespace tarnvel::makebots
