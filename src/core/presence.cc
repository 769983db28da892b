/*
 * Keeps one entry per player UID in memory and answers from it how long a player has been idle and
 * whether it is away. NoteTyped renews the time stamp and ends being away; IdleTime measures from
 * that stamp. The map has no lock of its own and relies on BWL.
 */
#include "core/presence.h"

#include <algorithm>
#include <map>

#include "core/clock.h"
#include "core/message_color.h"
#include "core/player_texts.h"
#include "core/state.h"

namespace tarnvel::core {

namespace {

// By player UID.
std::map<std::string, Presence, std::less<>> presences;

constexpr std::string_view kAway = "AWAY";

}  // namespace

int64_t PresenceClock() { return Now(); }

Presence& PresenceOf(std::string_view uid) {
  auto it = presences.find(uid);
  if (it != presences.end()) return it->second;
  Presence fresh;
  fresh.lastCommand = PresenceClock();
  return presences.emplace(std::string(uid), std::move(fresh)).first->second;
}

const Presence* FindPresence(std::string_view uid) {
  auto it = presences.find(uid);
  return it == presences.end() ? nullptr : &it->second;
}

void ForgetPresence(std::string_view uid) {
  auto it = presences.find(uid);
  if (it != presences.end()) presences.erase(it);
}

void ForgetAllPresence() { presences.clear(); }

void NoteTyped(state& s) {
  if (!s.actor || !s.actor->HasFlag(IsKey::Player)) return;
  Presence& p = PresenceOf(s.actor->UID());
  p.lastCommand = PresenceClock();
  // The stamp is already renewed, so AWAY itself counts as activity, but its flag and note are
  // left for the handler.
  if (!p.away || s.cmd == kAway) return;
  p.away = false;
  p.awayNote.clear();
  s.Msg(s.actor, kDone, texts::kBackFromAway);
}

int64_t IdleTime(std::string_view uid) {
  const Presence* p = FindPresence(uid);
  if (!p) return 0;
  // A wall clock set back would give a negative time; that counts as 0.
  return std::max<int64_t>(PresenceClock() - p->lastCommand, 0);
}

}  // namespace tarnvel::core
