// Handlers that move a thing between locations: the ten directions,
// the administrator's teleport, the scripted arrival of a player, and a
// player's character taken over by a new connection where it stands.
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/gmcp_out.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/presence.h"
#include "core/thing.h"
#include "text/unicode_case.h"

namespace tarnvel::core {

namespace {

constexpr std::string_view kSomething = "something";
constexpr std::string_view kYouTakeOver = "You take over your character.";
constexpr std::string_view kRestored = "'s connection has been restored.";

// The exit a direction word names, or nothing for a word that is none.
std::optional<RefKey> direction(std::string_view word) {
  auto it = NameToDir.find(word);
  if (it == NameToDir.end()) return std::nullopt;
  return it->second;
}

// The aliases barriers judge a mover by. A player always answers to its own
// name, which would otherwise let a player named Guard through a barrier
// meant for guards.
std::vector<std::string> barrierAliases(const Thing& mover) {
  const std::vector<std::string>& aliases = mover.Any[AnyKey::Alias];
  if (!mover.HasFlag(IsKey::Player)) return aliases;
  return remainder(aliases, {text::ToUpperCapitalSharpS(mover.As[AsKey::Name])})
      .rem;
}

// An allow list lets its members through and stops everyone else, unless a
// deny list is present: then only the deny list's members are stopped.
bool blocks(const Thing& barrier, const std::vector<std::string>& aliases) {
  if (intersects(barrier.Any[AnyKey::BarrierAllow], aliases)) return false;
  return !barrier.Any.Has(AnyKey::BarrierDeny) ||
         intersects(barrier.Any[AnyKey::BarrierDeny], aliases);
}

// The exit a door blocks from here: the one its Blocker names from its home
// location, the reverse one from the other side.
std::optional<RefKey> doorBlocks(const Thing& door, const ThingPtr& here) {
  std::optional<RefKey> e = direction(door.As[AsKey::Blocker]);
  if (!e) return std::nullopt;
  if (door.Ref[RefKey::Where] == here) return e;
  return ReverseDir.at(*e);
}

// The refusal for moving from here towards d, or nothing when the way is
// free.
std::optional<std::string> blockedBy(const Thing& mover, const ThingPtr& here,
                                     RefKey d) {
  std::optional<std::vector<std::string>> aliases;
  auto moverAliases = [&]() -> const std::vector<std::string>& {
    if (!aliases) aliases = barrierAliases(mover);
    return *aliases;
  };

  if (direction(here->As[AsKey::Barrier]) == d && blocks(*here, moverAliases()))
    return std::string(kSomething);
  for (const auto& [uid, t] : here->In) {
    if (direction(t->As[AsKey::Barrier]) != d) continue;
    if (!blocks(*t, moverAliases())) continue;
    const std::string& name = t->As[AsKey::TheName];
    return name.empty() ? std::string(kSomething) : name;
  }
  for (const auto& [uid, t] : here->In) {
    if (t->As[AsKey::Blocker].empty() || t->HasFlag(IsKey::Open)) continue;
    if (doorBlocks(*t, here) == d) return t->As[AsKey::TheName];
  }
  return std::nullopt;
}

}  // namespace

// Moves the actor through the exit its command word names. Players see
// where they arrive; creatures move the same way, listed in In instead of
// Who.
void Move(state& s) {
  const ThingPtr& actor = s.actor;
  const RefKey d = NameToDir.at(s.cmd);
  const std::string_view dir = DirToName.at(d);
  ThingPtr here = actor->Ref[RefKey::Where];
  ThingPtr to = here ? here->Ref[d] : nullptr;
  if (!to) {
    s.Msg(actor, kRefuse, "You can't go ", dir, ".");
    return;
  }
  if (!actor->Any[AnyKey::Opponents].empty()) {
    s.Msg(actor, kRefuse, "You can't just walk off while fighting.");
    return;
  }
  if (auto blocker = blockedBy(*actor, here, d)) {
    s.Msg(actor, kRefuse, "You can't go ", dir, ", ", *blocker,
          " is blocking your way.");
    return;
  }

  const bool player = actor->HasFlag(IsKey::Player);
  (player ? here->Who : here->In).erase(actor->UID());
  if (!Crowded(*here)) {
    s.MsgAppend(here, kNotice, actor->As[AsKey::UTheName], " leaves ", dir,
                ".");
  }
  actor->Ref.Set(RefKey::Where, to);
  Add(player ? to->Who : to->In, actor);
  if (!Crowded(*to)) {
    s.MsgAppend(to, kNotice, actor->As[AsKey::UName], " enters.");
  }
  if (player) {
    SendRoomInfo(*actor);
    Look(s);
  }
}

void Teleport(state& s) {
  const ThingPtr& actor = s.actor;
  if (!intersects(actor->Any[AnyKey::Permissions],
                  std::vector<std::string>{"ADMIN", s.cmd})) {
    s.Msg(actor, kRefuse, "You don't have permission to use ", s.cmd, ".");
    return;
  }
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "Where do you want to go?");
    return;
  }
  ThingPtr to = Find(World, s.word.front());
  if (!to) {
    s.Msg(actor, kRefuse, "You don't know where '", s.word.front(), "' is.");
    return;
  }

  if (ThingPtr from = actor->Ref[RefKey::Where]) {
    from->Who.erase(actor->UID());
    if (!Crowded(*from)) {
      s.Msg(from, kNotice, "There is a loud 'Spang!' and ",
            actor->As[AsKey::TheName], " suddenly disappears.");
    }
  }
  actor->Ref.Set(RefKey::Where, to);
  Add(to->Who, actor);
  s.Msg(actor, kDone, "There is a loud 'Spang!'...\n");
  SendRoomInfo(*actor);
  Look(s);
  if (!Crowded(*to)) {
    s.Msg(to, kNotice, "There is a loud 'Spang!' and ", actor->As[AsKey::Name],
          " suddenly appears.");
  }
}

// A player arrives in the world (on entering it, or brought back after
// dying). The caller has already put the player into its location.
void Poof(state& s) {
  const ThingPtr& actor = s.actor;
  Add(Players, actor);
  // Idle from arrival; a player brought back after dying keeps its own.
  PresenceOf(actor->UID());
  SendCharName(*actor);
  s.StatusUpdate(actor);
  SendRoomInfo(*actor);
  if (actor->Int[IntKey::HealthCurrent] < actor->Int[IntKey::HealthMaximum]) {
    actor->Schedule(EventKey::Health);
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  if (here && !Crowded(*here)) {
    s.Msg(here, kNotice, "There is a cloud of smoke from which ",
          actor->As[AsKey::Name], " emerges coughing and spluttering.");
  }
  Look(s);
}

// A new connection has taken the player over where it stands: nothing of
// the world changes, the new screen is drawn afresh and the others in the
// location learn that the player is back. The connection has already set the
// status line for its own terminal.
void Takeover(state& s) {
  const ThingPtr& actor = s.actor;
  PresenceOf(actor->UID()).lastCommand = PresenceClock();
  SendCharName(*actor);
  s.StatusUpdate(actor);
  SendRoomInfo(*actor);
  s.Msg(actor, kDone, kYouTakeOver);
  ThingPtr here = actor->Ref[RefKey::Where];
  if (here && !Crowded(*here)) {
    s.Msg(here, kNotice, actor->As[AsKey::Name], kRestored);
  }
  Look(s);
}

}  // namespace tarnvel::core
