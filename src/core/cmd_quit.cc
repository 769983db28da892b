// Handlers of QUIT (and "$QUIT", run when a connection ends any other way)
// and SAVE.
#include "core/cmd_quit.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/combat.h"
#include "core/command.h"
#include "core/message_color.h"
#include "core/record.h"
#include "recordjar/encode/encode.h"

namespace tarnvel::core {

namespace {

constexpr std::string_view kByeBye =
    " gives a strangled cry of 'Bye Bye', slowly fades away and is gone.";
constexpr std::string_view kSaved = "You have been saved.";
constexpr std::string_view kNotSaved =
    "You could not be saved. Please try again later.";
constexpr std::string_view kFreeText = "DESCRIPTION";

std::vector<ThingPtr> snapshot(const Things& things) {
  std::vector<ThingPtr> out;
  out.reserve(things.size());
  for (const auto& [uid, t] : things) out.push_back(t);
  return out;
}

// The body slots a thing in use occupies.
const std::vector<std::string>* slotsOf(const Thing& t) {
  if (t.HasFlag(IsKey::Holding)) return &t.Any[AnyKey::Holdable];
  if (t.HasFlag(IsKey::Wearing)) return &t.Any[AnyKey::Wearable];
  if (t.HasFlag(IsKey::Wielding)) return &t.Any[AnyKey::Wieldable];
  return nullptr;
}

// Account keys come from the front end as 32 hexadecimal digits; anything
// else would put the file somewhere it does not belong.
bool validKey(std::string_view key) {
  return !key.empty() && key != "." && key != ".." &&
         key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos;
}

// Ends every fight of the quitting actor: its opponents here stop fighting
// it (players among them are told), then the actor stops altogether.
void endFights(state& s, const ThingPtr& where) {
  const ThingPtr& actor = s.actor;
  const std::string& name = actor->As[AsKey::Name];
  const std::vector<std::string> opponents = actor->Any[AnyKey::Opponents];
  if (opponents.empty()) return;
  for (const std::string& uid : opponents) {
    ThingPtr o;
    if (where) {
      o = Find(where->Who, uid);
      if (o) {
        s.Msg(o, kNotice, name, kByeBye);
        s.Msg(o, kNotice, "You stop fighting ", name, ".");
      } else {
        o = Find(where->In, uid);
      }
    }
    if (o) stopCombat(o, actor);
  }
  stopCombat(actor, nullptr);
}

}  // namespace

void quitUniqueCheck(state& s, const ThingPtr& what) {
  for (const ThingPtr& t : snapshot(what->In)) {
    if (!t->Ref.Has(RefKey::Origin)) {
      quitUniqueCheck(s, t);
      continue;
    }
    s.Msg(s.actor, kRefuse, "You cannot take ", t->As[AsKey::TheName],
          " with you.");
    if (const std::vector<std::string>* slots = slotsOf(*t)) {
      std::vector<std::string>& body = s.actor->Any.At(AnyKey::Body);
      body.insert(body.end(), slots->begin(), slots->end());
    }
    t->Junk();
  }
}

void save(const Thing& thing, recordjar::Jar& jar) {
  if (!thing.Ref.Has(RefKey::Origin)) jar.push_back(Marshal(thing));
  for (const auto& [uid, t] : thing.In) save(*t, jar);
  for (const auto& [uid, t] : thing.Out) save(*t, jar);
}

recordjar::Record accountHeader(const Thing& player) {
  using std::chrono::system_clock;
  const system_clock::time_point created(
      std::chrono::duration_cast<system_clock::duration>(
          std::chrono::nanoseconds(player.Int[IntKey::Created])));
  recordjar::Record r;
  r["Account"] = encode::String(player.As[AsKey::Account]);
  r["Password"] = encode::String(player.As[AsKey::Password]);
  r["Salt"] = encode::String(player.As[AsKey::Salt]);
  r["Created"] = encode::DateTime(created);
  r["Player"] = encode::Keyword(player.UID());
  r["Permissions"] = encode::KeywordList(player.Any[AnyKey::Permissions]);
  return r;
}

std::expected<void, FileError> savePlayer(const Thing& player) {
  // Without a player directory the file would land in whatever directory
  // the process happens to run in.
  if (cfg.playerPath.empty()) {
    return std::unexpected(FileError{"no player directory configured"});
  }
  const std::string key = encode::String(player.As[AsKey::Account]);
  if (!validKey(key)) {
    return std::unexpected(
        FileError{fmt::format("no valid account key: \"{}\"", key)});
  }
  recordjar::Jar jar{accountHeader(player)};
  save(player, jar);
  std::ostringstream out;
  recordjar::Write(jar, out, kFreeText, preferredOrdering());

  const std::filesystem::path dir(cfg.playerPath);
  return ReplaceFile((dir / (key + ".trj")).string(),
                     (dir / (key + ".tmp")).string(), out.view());
}

// Writes the player file. A failed save is logged and the player told in
// red, so that nobody walks away believing their progress is kept.
void Save(state& s) {
  if (auto saved = savePlayer(*s.actor); !saved) {
    s.Log("Save failed: {}", saved.error().ToString());
    s.Msg(s.actor, kRefuse, kNotSaved);
    return;
  }
  s.Msg(s.actor, kDone, kSaved);
}

// Takes the player out of the world for good: fights end, unique items go
// home, the file is written, and what the player carried leaves the world
// with it, being in the file now.
void Quit(state& s) {
  const ThingPtr actor = s.actor;
  const ThingPtr where = actor->Ref[RefKey::Where];
  Players.erase(actor->UID());
  endFights(s, where);
  quitUniqueCheck(s, actor);
  Save(s);
  for (const ThingPtr& t : snapshot(actor->In)) t->Junk();
  if (where) where->Who.erase(actor->UID());
  s.Msg(actor, kDone, "You leave this world behind.\n");
  if (where && !Crowded(*where)) {
    s.Msg(where, kNotice, actor->As[AsKey::Name], kByeBye);
  }
  s.Log("Quitting: {}", actor->As[AsKey::Account]);
  s.cmd = "QUIT";
}

}  // namespace tarnvel::core
