#include "core/combat.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/bounds.h"
#include "core/command.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/random.h"

namespace tarnvel::core {

namespace {

// Being attacked or hit is told in the colour of a refusal.
constexpr std::string_view kHurt = kRefuse;

// The alias a corpse answers to in place of the dead thing's UID.
constexpr std::string_view kCorpseAlias = "CORPSE";

// A round is the defender's when the draw from [0, 100] is below this.
constexpr int64_t kDefenderStrikesBelow = 50;
constexpr int64_t kLeastDamage = 2;
constexpr int64_t kExtraDamage = 2;

// The player listed under uid in where's Who, else the thing listed under
// it in where's In, or nullptr.
ThingPtr presentIn(const ThingPtr& where, const std::string& uid) {
  if (!where) return nullptr;
  if (ThingPtr p = Find(where->Who, uid)) return p;
  return Find(where->In, uid);
}

void startFight(const ThingPtr& attacker, const ThingPtr& target) {
  target->Any.At(AnyKey::Opponents).push_back(attacker->UID());
  target->Suspend(EventKey::Action);
  attacker->Any.At(AnyKey::Opponents).push_back(target->UID());
  attacker->Ref.Set(RefKey::Opponent, target);
  attacker->Int.Set(IntKey::CombatAfter, roundDuration);
  attacker->Schedule(EventKey::Combat);
}

// The location a dead player comes back to. Without any start location it
// stays where it died rather than being lost from the world.
ThingPtr startLocation(const ThingPtr& fallback) {
  if (WorldStart.empty()) return fallback;
  return WorldStart[randomIndex(WorldStart.size())];
}

// Steps of a death: the three announcements, every opponent stopped, the
// corpse, and the dead thing out of play or, for a player, back at a start
// location.
void die(state& s, const ThingPtr& where, const ThingPtr& attacker,
         const ThingPtr& defender) {
  const std::string& name = defender->As[AsKey::Name];
  const std::string& by = attacker->As[AsKey::UTheName];
  s.Msg(attacker, "You kill ", name, "!");
  s.Msg(defender, by, " kills you!");
  s.Msg(where, by, " kills ", name, "!");

  const std::vector<std::string> opponents = defender->Any[AnyKey::Opponents];
  for (const std::string& uid : opponents) {
    ThingPtr w = Find(where->Who, uid);
    if (w && w != attacker) {
      s.Msg(w, kNotice, by, " kills ", name, "!");
      s.Msg(w, kNotice, "You stop fighting ", name, ".");
    }
    if (!w) w = Find(where->In, uid);
    if (w) stopCombat(w, defender);
  }
  stopCombat(defender, nullptr);

  createCorpse(defender)->Schedule(EventKey::Cleanup);
  where->Who.erase(defender->UID());

  if (!defender->HasFlag(IsKey::Player)) {
    defender->Junk();
    return;
  }
  ThingPtr back = startLocation(where);
  defender->Int.Set(IntKey::HealthCurrent, 1);
  defender->Ref.Set(RefKey::Where, back);
  Add(back->Who, defender);
  if (defender == s.actor) {
    s.subparse("$POOF");
  } else {
    s.subparseFor(defender, "$POOF");
  }
}

}  // namespace

void stopCombat(const ThingPtr& fighter, const ThingPtr& opponent) {
  Thing& f = *fighter;
  if (opponent) {
    if (std::vector<std::string>* list = f.Any.Find(AnyKey::Opponents)) {
      auto it = std::ranges::find(*list, opponent->UID());
      if (it != list->end()) list->erase(it);
      if (!list->empty()) return;
    }
    f.Schedule(EventKey::Action);
    f.Cancel(EventKey::Combat);
  } else {
    f.Cancel(EventKey::Combat);
    f.Schedule(EventKey::Action);
  }
  f.Ref.Erase(RefKey::Opponent);
  f.Any.Erase(AnyKey::Opponents);
}

ThingPtr createCorpse(const ThingPtr& dead) {
  ThingPtr c = NewThing();
  const std::string& name = dead->As[AsKey::Name];
  c->As.Set(AsKey::Name, "the corpse of " + name);
  c->As.Set(AsKey::UName, "The corpse of " + name);
  c->As.Set(AsKey::TheName, "the corpse of " + name);
  c->As.Set(AsKey::UTheName, "The corpse of " + name);
  if (const std::string* d = dead->As.Find(AsKey::Description)) {
    c->As.Set(AsKey::Description, *d);
  }

  std::vector<std::string>& aliases = c->Any.At(AnyKey::Alias);
  for (const std::string& a : dead->Any[AnyKey::Alias]) aliases.push_back(a);
  if (const auto* q = dead->Any.Find(AnyKey::Qualifier)) {
    auto& mine = c->Any.At(AnyKey::Qualifier);
    mine.insert(mine.end(), q->begin(), q->end());
  }

  if (ThingPtr where = dead->Ref[RefKey::Where]) {
    c->Ref.Set(RefKey::Where, where);
    Add(where->In, c);
  }
  c->Int.Set(IntKey::CleanupAfter, corpseCleanup);
  c->As.Set(AsKey::OnCleanup, c->As[AsKey::UTheName] + " turns to dust.");

  // A dead thing that never answered to its UID still leaves a corpse that
  // answers to CORPSE.
  auto it = std::ranges::find(aliases, dead->UID());
  if (it != aliases.end()) {
    *it = kCorpseAlias;
  } else {
    aliases.emplace_back(kCorpseAlias);
  }
  return c;
}

// Starts a fight of the actor against the thing or player its words name in
// its location. Only the attacker drives the rounds; the attacked thing just
// lists the attacker among its opponents.
void Attack(state& s) {
  const ThingPtr& a = s.actor;
  const ThingPtr where = a->Ref[RefKey::Where];
  if (s.word.empty()) {
    s.Msg(a, kNotice, "You go to attack... someone?");
    return;
  }
  if (!a->Any[AnyKey::Opponents].empty()) {
    s.Msg(a, kRefuse, "You are already fighting!");
    return;
  }
  if (where && Crowded(*where)) {
    s.Msg(a, kRefuse, "It's too crowded to start a fight here!");
    return;
  }

  std::vector<ThingPtr> here;
  if (where) here.push_back(where);
  const std::string r = match(s.word, here, false).results.front();
  const ThingPtr t = presentIn(where, r);
  if (!t) {
    s.Msg(a, kRefuse, "You see no '", r, "' here to attack.");
    return;
  }
  if (t == a) {
    s.Msg(a, kDone, "You give yourself a slap. Awake now?");
    s.Msg(where, kNotice, a->As[AsKey::UName], " slaps themself.");
    return;
  }
  if (!t->HasFlag(IsKey::NPC | IsKey::Player)) {
    s.Msg(a, kRefuse, "You cannot fight ", t->As[AsKey::TheName], ".");
    s.Msg(where, kNotice, a->As[AsKey::UName], " tries to attack ",
          t->As[AsKey::Name], ".");
    return;
  }
  if (const std::string& veto = where->As[AsKey::VetoCombat]; !veto.empty()) {
    s.Msg(a, kRefuse, veto);
    return;
  }

  startFight(a, t);
  s.Msg(a, kDone, "You attack ", t->As[AsKey::TheName], "!");
  s.Msg(t, kHurt, a->As[AsKey::TheName], " attacks you!");
  s.Msg(where, kNotice, a->As[AsKey::UTheName], " attacks ",
        t->As[AsKey::TheName], "!");
}

// One round of the actor's fight against its Ref[Opponent]: one of the two
// strikes the other, and the round either schedules the next one or ends
// with a death.
void Combat(state& s) {
  const ThingPtr a = s.actor;
  const ThingPtr where = a->Ref[RefKey::Where];
  // Every way out below ends or replaces this timer; cancelling it first
  // keeps the event books right whatever happens.
  a->Cancel(EventKey::Combat);
  const ThingPtr d = a->Ref[RefKey::Opponent];
  if (!d || !where || d->Ref[RefKey::Where] != where) {
    // An opponent taken elsewhere (a teleport) would otherwise stay listed
    // as fighting a fight that nobody drives, and could never walk again.
    if (d && !d->HasFlag(IsKey::Freed)) stopCombat(d, a);
    stopCombat(a, nullptr);
    s.Msg(a, kNotice, "\nYou stop fighting, your opponent disappeared...");
    return;
  }

  const bool defenderStrikes = randomBetween(0, 100) < kDefenderStrikesBelow;
  const ThingPtr& attacker = defenderStrikes ? d : a;
  const ThingPtr& defender = defenderStrikes ? a : d;
  const int64_t damage = kLeastDamage + randomBetween(0, kExtraDamage);
  const std::string dt = fmt::format(" doing {} damage.", damage);
  int64_t& health = defender->Int.At(IntKey::HealthCurrent);
  health = SaturatingSub(health, damage);

  s.MsgAppend(attacker, kDone, "You hit ", defender->As[AsKey::TheName], dt);
  s.MsgAppend(defender, kHurt, attacker->As[AsKey::UTheName], " hits you", dt);
  s.Msg(where, kNotice, attacker->As[AsKey::UTheName], " hits ",
        defender->As[AsKey::Name], ".");

  if (defender->Int[IntKey::HealthCurrent] > 0) {
    s.StatusUpdate(defender);
    if (!defender->Event.contains(EventKey::Health)) {
      defender->Schedule(EventKey::Health);
    }
    a->Int.Set(IntKey::CombatAfter, roundDuration);
    a->Schedule(EventKey::Combat);
    return;
  }
  die(s, where, attacker, defender);
}

}  // namespace tarnvel::core
