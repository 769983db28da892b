// Handlers of the commands that move things between a location, the actor
// and containers, and of those that act on a thing in place: GET, DROP,
// TAKE, PUT, READ, OPEN, CLOSE and JUNK.
//
// Every handler answers each thing its words name in turn, so one command
// can handle several ('GET ALL BALL'); a refusal ends only the handling of
// the thing it is about, except the refusals about the container of TAKE
// and PUT, which come before anything moves.
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/nesting.h"
#include "core/thing.h"
#include "text/unicode_case.h"

namespace tarnvel::core {

namespace {

// What the actor carries answers to this qualifier.
constexpr std::string_view kCarried = "MY";

// The thing listed under uid in holder's In, or nullptr.
ThingPtr inside(const ThingPtr& holder, const std::string& uid) {
  return holder ? Find(holder->In, uid) : nullptr;
}

// The player listed under uid in holder's Who, or nullptr.
ThingPtr present(const ThingPtr& holder, const std::string& uid) {
  return holder ? Find(holder->Who, uid) : nullptr;
}

// Sends x's veto text for an action guarded by key and returns true, or
// returns false when x does not forbid it.
bool vetoed(state& s, const Thing& x, AsKey key) {
  const std::string& veto = x.As[key];
  if (veto.empty()) return false;
  s.Msg(s.actor, kRefuse, veto);
  return true;
}

// Notices to a place are skipped where too many players would hear them.
bool heard(const ThingPtr& place) { return place && !Crowded(*place); }

// Lists t in holder's In as its holder.
void placeIn(const ThingPtr& holder, const ThingPtr& t) {
  Add(holder->In, t);
  t->Ref.Set(RefKey::Where, holder);
}

// Hands t to the actor: carried things answer to MY.
void hand(const ThingPtr& actor, const ThingPtr& t) {
  placeIn(actor, t);
  t->As.Set(AsKey::DynamicQualifier, std::string(kCarried));
}

// The container phase shared by TAKE and PUT: the last phrase names the
// container; the words left of it name the things to move.
struct Container {
  std::string phrase;
  ThingPtr thing;
  bool extra = false;  // the phrase named more than one thing
  std::vector<std::string> remaining;
};

Container findContainer(state& s, const ThingPtr& here) {
  const ThingPtr where[] = {s.actor, here};
  MatchResult m = match(s.word, where, true);
  Container c;
  c.phrase = m.results.front();
  c.thing = inside(s.actor, c.phrase);
  if (!c.thing) c.thing = inside(here, c.phrase);
  if (!c.thing) c.thing = present(here, c.phrase);
  c.extra = m.results.size() > 1;
  c.remaining = std::move(m.remaining);
  return c;
}

bool creature(const Thing& t) {
  return t.HasFlag(IsKey::NPC) || t.HasFlag(IsKey::Player);
}

}  // namespace

void Get(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You go to get... something?");
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const ThingPtr where[] = {here};
  for (const std::string& u : match(s.word, where, false).results) {
    ThingPtr x = inside(here, u);
    if (!x) x = present(here, u);
    if (!x) {
      s.Msg(s.actor, kRefuse, "You see no '", u, "' to get.");
      continue;
    }
    if (vetoed(s, *x, AsKey::VetoGet)) continue;
    if (x == s.actor) {
      s.Msg(s.actor, kNotice, "Trying to pick youreself up by your bootlaces?");
      continue;
    }
    if (x->HasFlag(IsKey::Narrative)) {
      s.Msg(s.actor, kRefuse, "You cannot take ", x->As[AsKey::TheName], ".");
      continue;
    }
    // A player stays in its location's Who whatever it could be held with.
    if (creature(*x) &&
        (x->Any[AnyKey::Holdable].empty() || x->HasFlag(IsKey::Player))) {
      s.Msg(s.actor, kRefuse, x->As[AsKey::UTheName],
            " does not want to be taken!");
      continue;
    }

    x->Suspend(EventKey::Action);
    x->Cancel(EventKey::Cleanup);
    here->In.erase(u);
    const ThingPtr t = x->Spawn();
    for (const auto& [uid, inner] : t->In) inner->Cancel(EventKey::Cleanup);
    hand(s.actor, t);
    s.Msg(s.actor, kDone, "You get ", t->As[AsKey::TheName], ".");
    if (heard(here)) {
      s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], " picks up ",
            t->As[AsKey::TheName], ".");
    }
  }
}

void Drop(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You go to drop... something?");
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const ThingPtr where[] = {s.actor};
  for (const std::string& u : match(s.word, where, false).results) {
    const ThingPtr x = inside(s.actor, u);
    if (!x || !here) {
      s.Msg(s.actor, kRefuse, "You do not have any '", u, "' to drop.");
      continue;
    }
    if (vetoed(s, *x, AsKey::VetoDrop)) continue;
    if (x->HasFlag(IsKey::Using)) {
      s.Msg(s.actor, kRefuse, "You can't drop ", x->As[AsKey::TheName],
            " while using it.");
      continue;
    }

    s.actor->In.erase(u);
    placeIn(here, x);
    x->Schedule(EventKey::Action);
    x->Schedule(EventKey::Cleanup);
    x->As.Erase(AsKey::DynamicQualifier);
    s.Msg(s.actor, kDone, "You drop ", x->As[AsKey::TheName], ".");
    if (heard(here)) {
      s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], " drops ",
            x->As[AsKey::Name], ".");
    }
  }
}

void Take(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You go to take something from something else...");
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const Container c = findContainer(s, here);
  const ThingPtr& from = c.thing;
  if (!from) {
    s.Msg(s.actor, kRefuse, "You see no '", c.phrase,
          "' to take anything from.");
    return;
  }
  if (c.extra) {
    s.Msg(s.actor, kRefuse,
          "You can only take things from one container at a time.");
    return;
  }
  if (creature(*from)) {
    s.Msg(s.actor, kRefuse, from->As[AsKey::UTheName],
          " does not want you taking anything of theirs!");
    return;
  }
  if (!from->HasFlag(IsKey::Container)) {
    s.Msg(s.actor, kRefuse, from->As[AsKey::UTheName],
          " is not something you can take anything from.");
    return;
  }
  if (c.remaining.empty()) {
    s.Msg(s.actor, kNotice, "You go to take something from ",
          from->As[AsKey::TheName], ".");
    return;
  }
  if (vetoed(s, *from, AsKey::VetoTakeOut)) return;

  const bool carried = inside(s.actor, from->UID()) != nullptr;
  bool took = false;
  const ThingPtr where[] = {from};
  for (const std::string& v : match(c.remaining, where, false).results) {
    const ThingPtr x = inside(from, v);
    if (!x) {
      s.Msg(s.actor, kRefuse, from->As[AsKey::UTheName],
            " does not seem to contain '", v, "'.");
      continue;
    }
    if (vetoed(s, *x, AsKey::VetoTake)) continue;
    if (x->HasFlag(IsKey::Narrative)) {
      s.Msg(s.actor, kRefuse, "You can't take ", x->As[AsKey::TheName],
            " from ", from->As[AsKey::TheName], ".");
      continue;
    }

    x->Cancel(EventKey::Cleanup);
    from->In.erase(v);
    const ThingPtr t = x->Spawn();
    hand(s.actor, t);
    s.Msg(s.actor, kDone, "You take ", t->As[AsKey::TheName], " out of ",
          from->As[AsKey::TheName], ".");
    took = true;
  }

  if (!took || !heard(here)) return;
  if (carried) {
    s.Msg(here, kNotice, s.actor->As[AsKey::UTheName],
          " takes something out of ", from->As[AsKey::Name],
          " they are carrying.");
  } else {
    s.Msg(here, kNotice, s.actor->As[AsKey::UTheName],
          " takes something out of ", from->As[AsKey::TheName], ".");
  }
}

void Put(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You go to put something into something else...");
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const Container c = findContainer(s, here);
  const ThingPtr& into = c.thing;
  if (!into) {
    s.Msg(s.actor, kRefuse, "You see no '", c.phrase,
          "' to put anything into.");
    return;
  }
  if (c.extra) {
    s.Msg(s.actor, kRefuse,
          "You can only put things into one container at a time.");
    return;
  }
  if (creature(*into)) {
    s.Msg(s.actor, kNotice, "Taxidermist are we?");
    return;
  }
  if (!into->HasFlag(IsKey::Container)) {
    s.Msg(s.actor, kRefuse, into->As[AsKey::UTheName],
          " is not something you can put anything into.");
    return;
  }
  if (c.remaining.empty()) {
    s.Msg(s.actor, kRefuse, "You go to put something into ",
          into->As[AsKey::TheName], ".");
    return;
  }
  if (vetoed(s, *into, AsKey::VetoPutIn)) return;

  const bool carried = inside(s.actor, into->UID()) != nullptr;
  const ThingPtr holder = into->Ref[RefKey::Where];
  // Things put away where no player carries them vanish in time, unless the
  // container itself is about to.
  const bool cleanUp = (!holder || !holder->HasFlag(IsKey::Player)) &&
                       !into->Event.contains(EventKey::Cleanup);
  bool put = false;
  const ThingPtr where[] = {s.actor};
  for (const std::string& v : match(c.remaining, where, false).results) {
    const ThingPtr x = inside(s.actor, v);
    if (!x) {
      s.Msg(s.actor, kRefuse, "You have no '", v, "' to put into ",
            into->As[AsKey::TheName], ".");
      continue;
    }
    if (x->HasFlag(IsKey::NPC)) {
      s.Msg(s.actor, kRefuse, x->As[AsKey::UTheName],
            " does not want to be put into ", into->As[AsKey::TheName], ".");
      continue;
    }
    if (vetoed(s, *x, AsKey::VetoPut)) continue;
    if (x->HasFlag(IsKey::Using)) {
      s.Msg(s.actor, kRefuse, "You can't put ", x->As[AsKey::TheName],
            " anywhere while using it.");
      continue;
    }
    if (x == into) {
      s.Msg(s.actor, kNotice, "It might be interesting to put ",
            x->As[AsKey::TheName],
            " inside itself, but probably paradoxical as well.");
      continue;
    }

    if (!FitsInside(*x, *into)) {
      s.Msg(s.actor, kRefuse, "You can't fit ", x->As[AsKey::TheName],
            " into ", into->As[AsKey::TheName], ".");
      continue;
    }

    s.actor->In.erase(v);
    placeIn(into, x);
    if (cleanUp) x->Schedule(EventKey::Cleanup);
    x->As.Erase(AsKey::DynamicQualifier);
    s.Msg(s.actor, kDone, "You put ", x->As[AsKey::TheName], " into ",
          into->As[AsKey::TheName], ".");
    put = true;
  }

  if (!put || !heard(here)) return;
  if (carried) {
    s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], " puts something into ",
          into->As[AsKey::Name], " they are carrying.");
  } else {
    s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], " puts something into ",
          into->As[AsKey::TheName], ".");
  }
}

void Read(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You go to read something...");
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const ThingPtr where[] = {here, s.actor};
  for (const std::string& u : match(s.word, where, false).results) {
    ThingPtr x = inside(here, u);
    if (!x) x = present(here, u);
    if (!x) x = inside(s.actor, u);
    if (!x) {
      s.Msg(s.actor, kRefuse, "You see no '", u, "' here to read.");
      continue;
    }
    const std::string& writing = x->As[AsKey::Writing];
    if (writing.empty()) {
      s.Msg(s.actor, kRefuse, "There is nothing on ", x->As[AsKey::TheName],
            " to read.");
      continue;
    }
    if (vetoed(s, *x, AsKey::VetoRead)) continue;
    s.Msg(s.actor, kDone, "You read ", x->As[AsKey::TheName], ". ", writing);
    if (heard(here)) {
      s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], " reads ",
            x->As[AsKey::Name], ".");
    }
  }
}

namespace {

// OPEN and CLOSE differ only in these words and in which way the door's
// Open flag goes.
struct DoorCommand {
  bool opens;
  std::string_view prompt;
  std::string_view notFound;
  std::string_view notADoor;
  std::string_view already;
  AsKey veto;
  std::string_view you;
  std::string_view by;
  std::string_view itself;
};

constexpr DoorCommand kOpen = {
    true,
    "You go to open something...",
    "' to open.",
    " is not something you can open.",
    " is already open.",
    AsKey::VetoOpen,
    "You open ",
    " opens ",
    " opens.",
};

constexpr DoorCommand kClose = {
    false,
    "You go to close something...",
    "' to close.",
    " is not something you can close.",
    " is already closed.",
    AsKey::VetoClose,
    "You close ",
    " closes ",
    " closes.",
};

// The location on the far side of door as seen from here: behind the exit
// it blocks when here is its home, else its home.
ThingPtr otherSide(const Thing& door, const ThingPtr& here) {
  const ThingPtr home = door.Ref[RefKey::Where];
  if (here != home) return home;
  auto dir =
      NameToDir.find(text::ToUpperCapitalSharpS(door.As[AsKey::Blocker]));
  if (dir == NameToDir.end() || !here) return nullptr;
  return here->Ref[dir->second];
}

void openOrClose(state& s, const DoorCommand& c) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, c.prompt);
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const ThingPtr where[] = {here};
  for (const std::string& u : match(s.word, where, false).results) {
    ThingPtr x = inside(here, u);
    if (!x) x = present(here, u);
    if (!x) {
      s.Msg(s.actor, kRefuse, "You see no '", u, c.notFound);
      continue;
    }
    if (x->As[AsKey::Blocker].empty()) {
      s.Msg(s.actor, kRefuse, x->As[AsKey::UTheName], c.notADoor);
      continue;
    }
    if (x->HasFlag(IsKey::Open) == c.opens) {
      s.Msg(s.actor, kRefuse, x->As[AsKey::UTheName], c.already);
      continue;
    }
    const bool byItself = x == s.actor;
    if (!byItself && vetoed(s, *x, c.veto)) continue;

    if (c.opens) {
      x->SetFlag(IsKey::Open);
    } else {
      x->ClearFlag(IsKey::Open);
    }
    // Away from its resting state a door runs its Trigger to return to it.
    if (x->HasFlag(IsKey::Open_) == c.opens) {
      x->Cancel(EventKey::Trigger);
    } else {
      x->Schedule(EventKey::Trigger);
    }

    if (!byItself) s.Msg(s.actor, kDone, c.you, x->As[AsKey::TheName], ".");
    if (heard(here)) {
      if (byItself) {
        s.Msg(here, kNotice, x->As[AsKey::UTheName], c.itself);
      } else {
        s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], c.by,
              x->As[AsKey::TheName], ".");
      }
    }
    const ThingPtr other = otherSide(*x, here);
    if (heard(other)) s.Msg(other, kNotice, x->As[AsKey::UTheName], c.itself);
  }
}

}  // namespace

void Open(state& s) { openOrClose(s, kOpen); }

void Close(state& s) { openOrClose(s, kClose); }

void Junk(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "Now what did you want to go and junk?");
    return;
  }
  const ThingPtr here = s.actor->Ref[RefKey::Where];
  const ThingPtr where[] = {s.actor};
  for (const std::string& u : match(s.word, where, false).results) {
    const ThingPtr x = inside(s.actor, u);
    if (!x) {
      s.Msg(s.actor, kRefuse, "You have no '", u, "' to junk.");
      continue;
    }
    if (vetoed(s, *x, AsKey::VetoJunk)) continue;
    if (x->HasFlag(IsKey::Using)) {
      s.Msg(s.actor, kRefuse, "You can't junk ", x->As[AsKey::TheName],
            " while using it.");
      continue;
    }
    s.Msg(s.actor, kDone, "You junk ", x->As[AsKey::TheName], ".");
    if (heard(here)) {
      s.Msg(here, kNotice, s.actor->As[AsKey::UTheName], " junks ",
            x->As[AsKey::Name], ".");
    }
    x->Junk();
  }
}

}  // namespace tarnvel::core
