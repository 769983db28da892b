// Handlers of the equipment commands: HOLD, WEAR and WIELD put a carried
// item to use by taking the body slots it needs out of the actor's
// Any[Body]; REMOVE ends the use and gives the slots back.
//
// The three using commands are one handler driven by a table row each, so
// that they cannot drift apart.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/thing.h"
#include "text/list.h"

namespace tarnvel::core {

namespace {

// One way of using an item, with every word its messages need.
struct Use {
  // Names the item's attribute that lists the body slots this use takes. A slot needed twice is
  // listed twice, and an empty list means the item can't be used this way.
  AnyKey slots;
  // Set on the item, not on the actor, for as long as the use lasts.
  IsKey flag;
  // Names an item attribute whose text, if not empty, is told to the actor instead of starting the
  // use.
  AsKey veto;
  // The other uses, in the order in which they are refused.
  std::array<IsKey, 2> others;
  std::string_view prompt;
  // The phrases are joined to names without separators, so their spaces and quotes matter: "You
  // have no '", then ROCK, then "' to hold."
  std::string_view notCarried;
  std::string_view already;
  std::string_view noSlots;
  std::string_view refusal;
  std::string_view success;
  std::string_view notice;
  std::string_view incapable;
  // Stands before "it." when the item itself is in another use, and before a list of names when
  // other items take up the slots.
  std::string_view occupied;
  // What REMOVE says the actor stops doing.
  std::string_view stop;
};

// Hold, Wear and Wield pick their rows by index 0, 1 and 2, so the order of the rows must not
// change.
constexpr std::array<Use, 3> kUses = {{
    {AnyKey::Holdable,
     IsKey::Holding,
     AsKey::VetoHold,
     {IsKey::Wearing, IsKey::Wielding},
     "You go to hold... something?",
     "' to hold.",
     "You are already holding ",
     " isn't something you can hold.",
     "You can't hold ",
     "You hold ",
     " holds ",
     "You are incapable of holding ",
     " while holding ",
     " holding "},
    {AnyKey::Wearable,
     IsKey::Wearing,
     AsKey::VetoWear,
     {IsKey::Holding, IsKey::Wielding},
     "You go to wear... something?",
     "' to wear.",
     "You are already wearing ",
     " isn't something you can wear.",
     "You can't wear ",
     "You wear ",
     " wears ",
     "You are incapable of wearing ",
     " while wearing ",
     " wearing "},
    {AnyKey::Wieldable,
     IsKey::Wielding,
     AsKey::VetoWield,
     {IsKey::Holding, IsKey::Wearing},
     "You go to wield... something?",
     "' to wield.",
     "You are already wielding ",
     " isn't something you can wield.",
     "You can't wield ",
     "You wield ",
     " wields ",
     "You are incapable of wielding ",
     " while wielding ",
     " wielding "},
}};

// Each flag listed in an others field has a row of its own, so the last return isn't reached from
// there.
const Use& useOf(IsKey flag) {
  for (const Use& u : kUses) {
    if (u.flag == flag) return u;
  }
  return kUses[0];
}

// The names of the carried things used the same way as x would be that
// occupy a slot x needs.
std::vector<std::string> occupying(const Thing& actor, const Thing& x,
                                   const Use& use) {
  std::vector<std::string> names;
  for (const auto& [uid, t] : actor.In) {
    // Only items in the same use count. A held torch that fills the last hand isn't named when a
    // sword can't be wielded, and the list stays empty.
    if (t->HasFlag(use.flag) && intersects(t->Any[use.slots], x.Any[use.slots]))
      names.push_back(t->As[AsKey::Name]);
  }
  return names;
}

// Handles the matched items one after another, and each sees the slots left by those before it.
// The order of the checks decides which single answer an item gets; the actor's slots and the
// item's flag change only after all checks have passed.
void putToUse(state& s, const Use& use) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, use.prompt);
    return;
  }
  Thing& actor = *s.actor;
  const ThingPtr here = actor.Ref[RefKey::Where];
  // Worked out once for all items. Without a location, or in a crowded one, the use still happens
  // but nobody else is told.
  const bool heard = here && !Crowded(*here);
  const ThingPtr where[] = {s.actor};
  for (const std::string& u : match(s.word, where, false).results) {
    const ThingPtr x = Find(actor.In, u);
    // A result that isn't the UID of something carried lands here and is quoted back as it stands.
    if (!x) {
      s.Msg(s.actor, kRefuse, "You have no '", u, use.notCarried);
      continue;
    }
    const std::string& theName = x->As[AsKey::TheName];
    if (x->HasFlag(use.flag)) {
      s.Msg(s.actor, kNotice, use.already, theName, ".");
      continue;
    }
    const std::vector<std::string>& slots = x->Any[use.slots];
    if (slots.empty()) {
      s.Msg(s.actor, kRefuse, x->As[AsKey::UTheName], use.noSlots);
      continue;
    }
    // Torch held, then WIELD TORCH: the Holding row supplies " while holding ", giving "You can't
    // wield the torch while holding it."
    bool inOtherUse = false;
    for (IsKey other : use.others) {
      if (!x->HasFlag(other)) continue;
      s.Msg(s.actor, kRefuse, use.refusal, theName, useOf(other).occupied,
            "it.");
      inOtherUse = true;
      break;
    }
    if (inOtherUse) continue;
    if (const std::string& veto = x->As[use.veto]; !veto.empty()) {
      s.Msg(s.actor, kRefuse, veto);
      continue;
    }

    // Setting the flag and taking the slots out belong together, since REMOVE relies on the flag
    // to give the slots back. With HAND, HAND, HEAD free, a torch needing HAND leaves HAND, HEAD.
    if (contains(actor.Any[AnyKey::Body], slots)) {
      x->SetFlag(use.flag);
      actor.Any.Set(AnyKey::Body,
                    remainder(actor.Any[AnyKey::Body], slots).rem);
      s.Msg(s.actor, kDone, use.success, theName, ".");
      if (heard) {
        s.Msg(here, kNotice, actor.As[AsKey::UTheName], use.notice,
              x->As[AsKey::Name], ".");
      }
      continue;
    }
    const std::vector<std::string> names = occupying(actor, *x, use);
    if (names.empty()) {
      s.Msg(s.actor, kRefuse, use.incapable, theName, " properly.");
      // With no item to blame the whole command ends, and later items aren't tried. When blocking
      // items can be named, the loop goes on.
      return;
    }
    s.Msg(s.actor, kRefuse, use.refusal, theName, use.occupied,
          text::List(names), ".");
  }
}

}  // namespace

void Hold(state& s) { putToUse(s, kUses[0]); }

void Wear(state& s) { putToUse(s, kUses[1]); }

void Wield(state& s) { putToUse(s, kUses[2]); }

void Remove(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You go to remove... something?");
    return;
  }
  Thing& actor = *s.actor;
  const ThingPtr here = actor.Ref[RefKey::Where];
  const bool heard = here && !Crowded(*here);
  const ThingPtr where[] = {s.actor};
  for (const std::string& u : match(s.word, where, false).results) {
    const ThingPtr x = Find(actor.In, u);
    if (!x) {
      s.Msg(s.actor, kRefuse, "You have no '", u, "' to remove.");
      continue;
    }
    // The use must be found before the flags are cleared, because only the flag tells which slot
    // list was taken.
    const Use* use = nullptr;
    for (const Use& candidate : kUses) {
      if (x->HasFlag(candidate.flag)) {
        use = &candidate;
        break;
      }
    }
    if (use == nullptr) {
      s.Msg(s.actor, kRefuse, "You are not using ", x->As[AsKey::TheName], ".");
      continue;
    }
    if (const std::string& veto = x->As[AsKey::VetoRemove]; !veto.empty()) {
      s.Msg(s.actor, kRefuse, veto);
      continue;
    }

    x->ClearFlag(IsKey::Using);
    // The slots are read from the item now, not remembered from when the use began, so the list
    // must not change during the use or the body gets back something else.
    const std::vector<std::string>& slots = x->Any[use->slots];
    // A reference to the stored list, so the insert changes the actor directly. Slots return at
    // the end: HAND, HEAD becomes HAND, HEAD, HAND.
    std::vector<std::string>& body = actor.Any.At(AnyKey::Body);
    body.insert(body.end(), slots.begin(), slots.end());
    s.Msg(s.actor, kDone, "You stop", use->stop, x->As[AsKey::TheName], ".");
    if (heard) {
      s.Msg(here, kNotice, actor.As[AsKey::UTheName], " stops", use->stop,
            x->As[AsKey::Name], ".");
    }
  }
}

}  // namespace tarnvel::core
