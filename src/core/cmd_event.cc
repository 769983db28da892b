// Handlers of the scripted commands that timed events run as the thing whose
// timer fired: "$ACTION", "$RESET", "$CLEANUP" and "$TRIGGER".
#include <string>

#include "core/command.h"
#include "core/message_color.h"
#include "core/random.h"
#include "core/thing.h"

namespace tarnvel::core {

// A creature or item does one of its OnAction commands, picked at random,
// and keeps doing so unless it is fighting (the end of a fight schedules it
// again).
void Action(state& s) {
  Thing& t = *s.actor;
  t.Cancel(EventKey::Action);
  const auto& actions = t.Any[AnyKey::OnAction];
  if (actions.empty()) return;
  std::string pick = actions[randomIndex(actions.size())];
  s.subparse(pick);
  if (t.HasFlag(IsKey::Freed)) return;
  if (t.Any[AnyKey::Opponents].empty()) t.Schedule(EventKey::Action);
}

// A thing out of play comes back into the In of its holder. A Wait thing
// comes back only once its own out-of-play contents have; a thing coming
// back into a holder that is itself out of play tells nobody, but lets the
// holder come back once the last of its contents has.
void Reset(state& s) {
  ThingPtr t = s.actor;
  t->Cancel(EventKey::Reset);
  if (t->HasFlag(IsKey::Wait) && !t->Out.empty()) return;

  ThingPtr h = t->Ref[RefKey::Where];
  // Only a thing waiting in its holder's Out can come back; anything else
  // would end up listed twice.
  if (!h || !h->Out.contains(t->UID())) return;
  ThingPtr p = h->Ref[RefKey::Where];

  t->Init();
  h->Out.erase(t->UID());
  Add(h->In, t);

  int64_t maximum = t->Int[IntKey::HealthMaximum];
  if (t->Int[IntKey::HealthCurrent] < maximum) {
    t->Cancel(EventKey::Health);
    t->Int.Set(IntKey::HealthCurrent, maximum);
  }

  if (p && p->Out.contains(h->UID())) {
    if (h->Out.empty()) h->Schedule(EventKey::Reset);
    return;
  }

  const std::string* onReset = t->As.Find(AsKey::OnReset);
  if (onReset && onReset->empty()) return;

  ThingPtr place = h;
  if (h->HasFlag(IsKey::Container)) {
    bool tellable =
        p && (p->HasFlag(IsKey::Player) || p->HasFlag(IsKey::Location));
    if (!onReset || !tellable) return;
    place = p;
  }
  if (Crowded(*place)) return;

  if (onReset) {
    s.Msg(place, kNotice, *onReset);
  } else {
    s.Msg(place, kNotice, "You notice ", t->As[AsKey::Name],
          " you didn't see before.");
  }
}

// A dropped thing vanishes: the players where it lies are told (unless the
// place is crowded or a container), and it is junked in every case.
void Cleanup(state& s) {
  ThingPtr t = s.actor;
  t->Cancel(EventKey::Cleanup);
  ThingPtr h = t->Ref[RefKey::Where];
  if (h && !h->HasFlag(IsKey::Container) && !Crowded(*h)) {
    if (const std::string* on = t->As.Find(AsKey::OnCleanup)) {
      if (!on->empty()) s.Msg(h, kNotice, *on);
    } else {
      s.Msg(h, kNotice, "You thought you noticed ", t->As[AsKey::Name],
            " here, but you can't see it now.");
    }
  }
  t->Junk();
}

// A door returns to its resting state by opening or closing itself, so that
// the players on both sides see it happen.
void Trigger(state& s) {
  Thing& t = *s.actor;
  t.Cancel(EventKey::Trigger);
  if (t.As[AsKey::TriggerType] != "BLOCKER") return;
  std::string command = t.HasFlag(IsKey::Open_) ? "OPEN " : "CLOSE ";
  s.subparse(command + t.UID());
}

}  // namespace tarnvel::core
