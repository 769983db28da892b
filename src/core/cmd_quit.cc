// Handlers of QUIT (and "$QUIT", run when a connection ends any other way)
// and SAVE.
#include "core/cmd_quit.h"

#include <fmt/format.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/combat.h"
#include "core/command.h"
#include "core/message_color.h"
#include "core/pending_save.h"
#include "core/presence.h"
#include "core/record.h"
#include "log/log.h"
#include "mailbox/mailbox.h"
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

// Where a QUIT whose file is in place finishes; empty runs it on the writer
// thread that wrote the file.
asio::any_io_executor finishExecutor;

// Takes out what the command has so far for to, so that it goes out with
// the outcome of the save rather than ahead of it.
std::string takeOutput(state& s, const ThingPtr& to) {
  auto node = s.buf->byThing.extract(to.get());
  return node ? std::move(node.mapped().text) : std::string();
}

void logFailure(std::string_view uid, const FileError& e) {
  log::Line(fmt::format("[{}] Save failed: {}", uid, e.ToString()));
}

// Tells the player with the given UID how a save went, after held (output
// of the command that asked for it); for a quiet save only a failure.
void tell(const std::string& uid, const SaveResult& r, SaveNotice notice,
          std::string_view held) {
  std::string text(held);
  if (!r) {
    logFailure(uid, r.error());
    text.append("\n").append(kRefuse).append(kNotSaved);
  } else if (notice == SaveNotice::kAlways) {
    text.append("\n").append(kDone).append(kSaved);
  }
  if (!text.empty()) mailbox::Send(uid, true, text);
}

void report(state& s, const SaveResult& r) {
  if (!r) {
    logFailure(s.actor->UID(), r.error());
    s.Msg(s.actor, kRefuse, kNotSaved);
    return;
  }
  s.Msg(s.actor, kDone, kSaved);
}

// The steps of QUIT after the save: fights end, what the player carried
// leaves the world, and the player with it.
void leave(state& s) {
  const ThingPtr actor = s.actor;
  const ThingPtr where = actor->Ref[RefKey::Where];
  Players.erase(actor->UID());
  ForgetPresence(actor->UID());
  endFights(s, where);
  for (const ThingPtr& t : snapshot(actor->In)) t->Junk();
  if (where) where->Who.erase(actor->UID());
  s.Msg(actor, kDone, "You leave this world behind.\n");
  if (where && !Crowded(*where)) {
    s.Msg(where, kNotice, actor->As[AsKey::Name], kByeBye);
  }
  s.Log("Quitting: {}", actor->As[AsKey::Account]);
}

// Ends a QUIT whose write has finished: a command of its own under BWL, its
// output for the player after held. Returns whether the player left.
bool finishQuit(const ThingPtr& actor, const std::string& held,
                const SaveResult& r, bool mustLeave) {
  std::lock_guard lock(BWL);
  // The connection's clean-up frees its player only after this, but a
  // server going down may have freed it already.
  if (actor->HasFlag(IsKey::Freed)) return true;
  state s = NewState(actor);
  if (!held.empty()) s.buf->byThing[actor.get()] = Buffers::Entry{actor, held};
  report(s, r);
  bool left = r.has_value() || mustLeave;
  if (left) leave(s);
  s.mailman();
  return left;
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

std::expected<PlayerSnapshot, FileError> snapshotPlayer(const Thing& player) {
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
  const std::filesystem::path dir(cfg.playerPath);
  PlayerSnapshot snap{key, (dir / (key + ".trj")).string(),
                      (dir / (key + ".tmp")).string(),
                      recordjar::Jar{accountHeader(player)}};
  save(player, snap.jar);
  return snap;
}

std::expected<void, FileError> savePlayer(const Thing& player) {
  auto snap = snapshotPlayer(player);
  if (!snap) return std::unexpected(snap.error());
  std::ostringstream out;
  recordjar::Write(snap->jar, out, kFreeText, preferredOrdering());
  return ReplaceFile(snap->path, snap->tmp, out.view());
}

bool SaveInBackground(const ThingPtr& player, SaveNotice notice) {
  SaveWriter* w = Writer();
  auto snap = snapshotPlayer(*player);
  if (!w || !snap) {
    SaveResult r =
        snap ? savePlayer(*player) : SaveResult(std::unexpected(snap.error()));
    tell(player->UID(), r, notice, {});
    return false;
  }
  w->Submit(std::move(*snap),
            [uid = player->UID(), notice](const SaveResult& r) {
              tell(uid, r, notice, {});
            });
  return true;
}

std::shared_ptr<PendingSave> SaveNewAccount(const ThingPtr& player) {
  auto written = std::make_shared<PendingSave>();
  std::lock_guard world(BWL);
  SaveWriter* w = Writer();
  auto snap = snapshotPlayer(*player);
  if (!w || !snap) {
    SaveResult r =
        snap ? savePlayer(*player) : SaveResult(std::unexpected(snap.error()));
    tell(player->UID(), r, SaveNotice::kFailureOnly, {});
    written->Finish(false);
    return written;
  }
  w->Submit(std::move(*snap),
            [uid = player->UID(), written](const SaveResult& r) {
              tell(uid, r, SaveNotice::kFailureOnly, {});
              written->Finish(false);
            });
  return written;
}

// Writes the player file. A failed save is logged and the player told in
// red, so that nobody walks away believing their progress is kept. With a
// writer the file is written off the world lock; the reply, and whatever
// else this command had for the player, goes out once the file is in place.
void Save(state& s) {
  SaveWriter* w = Writer();
  auto snap = snapshotPlayer(*s.actor);
  if (!w || !snap) {
    report(s, snap ? savePlayer(*s.actor)
                   : SaveResult(std::unexpected(snap.error())));
    return;
  }
  auto pending = std::make_shared<PendingSave>();
  w->Submit(std::move(*snap),
            [uid = s.actor->UID(), held = takeOutput(s, s.actor),
             pending](const SaveResult& r) {
              tell(uid, r, SaveNotice::kAlways, held);
              pending->Finish(false);
            });
  s.pendingSave = std::move(pending);
}

// Takes the player out of the world for good: unique items go home, the
// file is written, and only once it is in place do fights end and what the
// player carried leave the world with it, being in the file now. A typed
// QUIT whose save fails leaves the player where they are; "$QUIT" (the
// connection is gone) leaves regardless.
void Quit(state& s) {
  const ThingPtr actor = s.actor;
  const bool mustLeave = s.cmd != "QUIT";
  s.cmd = "QUIT";
  quitUniqueCheck(s, actor);
  SaveWriter* w = Writer();
  auto snap = snapshotPlayer(*actor);
  if (!w || !snap) {
    SaveResult r =
        snap ? savePlayer(*actor) : SaveResult(std::unexpected(snap.error()));
    report(s, r);
    if (r || mustLeave) {
      leave(s);
    } else {
      s.cmd.clear();
    }
    return;
  }
  auto pending = std::make_shared<PendingSave>();
  asio::any_io_executor ex = finishExecutor;
  w->Submit(std::move(*snap), [actor, held = takeOutput(s, actor), mustLeave,
                               pending, ex](const SaveResult& r) mutable {
    auto finish = [actor, held = std::move(held), mustLeave, pending, r] {
      bool left = finishQuit(actor, held, r, mustLeave);
      pending->Finish(left);
    };
    if (ex) {
      asio::post(ex, std::move(finish));
    } else {
      finish();
    }
  });
  s.pendingSave = std::move(pending);
}

void FinishQuitsOn(asio::any_io_executor executor) {
  finishExecutor = std::move(executor);
}

}  // namespace tarnvel::core
