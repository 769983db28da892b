// Handlers of the commands by which a player perceives the world: LOOK,
// EXAMINE and INVENTORY.
#include <string>
#include <vector>

#include "core/command.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/thing.h"
#include "text/list.h"

namespace tarnvel::core {

namespace {

// "You see Bob here attacking the goblin." in the colour given.
void seeHere(state& s, std::string_view colour, const Thing& t) {
  // Msg begins a new line and MsgAppend continues it, so the sentence grows piece by piece and the
  // full stop has to come last.
  s.Msg(s.actor, colour, "You see ", t.As[AsKey::Name], " here");
  if (ThingPtr opponent = t.Ref[RefKey::Opponent]) {
    s.MsgAppend(s.actor, " attacking ", opponent->As[AsKey::TheName]);
  }
  s.MsgAppend(s.actor, ".");
}

// Lists the players and visible things of here other than the actor, with a
// blank line after them when there were any.
void listContents(state& s, const Thing& here) {
  bool listed = false;
  for (const ThingPtr& p : Sort(here.Who)) {
    if (p == s.actor) continue;
    seeHere(s, kDone, *p);
    listed = true;
  }
  for (const ThingPtr& t : Sort(here.In)) {
    // Creatures are kept in In rather than Who, so the actor has to be left out of this list as
    // well as the one above.
    if (t == s.actor || t->HasFlag(IsKey::Narrative)) continue;
    seeHere(s, kNotice, *t);
    listed = true;
  }
  // An empty message is just a line break. With nothing listed it is skipped, because the line
  // break that ends the description already leaves the one blank line.
  if (listed) s.Msg(s.actor);
}

// Walks Directions rather than the location's own references, so the order is fixed however the
// exits were linked. The first exit found opens the line and later ones are appended: north and up
// give "You see exits: north, up".
void listExits(state& s, const Thing& here) {
  bool any = false;
  for (RefKey d : Directions) {
    if (!here.Ref.Has(d)) continue;
    if (!any) {
      s.Msg(s.actor, kTitle, "You see exits: ", kReset, DirToName.at(d));
    } else {
      s.MsgAppend(s.actor, ", ", DirToName.at(d));
    }
    any = true;
  }
  if (!any) s.Msg(s.actor, kTitle, "You see no obvious exits.");
}

// " It contains ..." for a container, nothing for a narrative empty one.
void describeContents(state& s, const Thing& x) {
  std::vector<ThingPtr> visible;
  for (const auto& [uid, t] : x.In) {
    if (!t->HasFlag(IsKey::Narrative)) visible.push_back(t);
  }
  if (visible.empty()) {
    // A narrative container with nothing visible in it stays silent, so that examining scenery
    // does not point out that it can hold things.
    if (!x.HasFlag(IsKey::Narrative)) s.MsgAppend(s.actor, " It is empty.");
  } else if (visible.size() == 1) {
    s.MsgAppend(s.actor, " It contains ", visible[0]->As[AsKey::Name], ".");
  } else {
    s.MsgAppend(s.actor, " It contains: ");
    for (const ThingPtr& t : Sort(x.In)) {
      s.Msg(s.actor, "  ", t->As[AsKey::Name]);
    }
  }
}

// " They are wearing ... They are holding ... while wielding ...".
void describeEquipment(state& s, const Thing& x) {
  std::vector<std::string> held, worn, wielded;
  for (const auto& [uid, t] : x.In) {
    // The first flag that matches decides, so a thing is named once at most. Things merely carried
    // match none and are not mentioned.
    if (t->HasFlag(IsKey::Holding)) {
      held.push_back(t->As[AsKey::Name]);
    } else if (t->HasFlag(IsKey::Wearing)) {
      worn.push_back(t->As[AsKey::Name]);
    } else if (t->HasFlag(IsKey::Wielding)) {
      wielded.push_back(t->As[AsKey::Name]);
    }
  }
  if (!worn.empty()) {
    s.MsgAppend(s.actor, " They are wearing ", text::List(worn), ".");
  }
  // Held and wielded things share one sentence only when there are both: a torch and a sword give
  // "holding a torch while wielding a sword".
  if (!held.empty() && !wielded.empty()) {
    s.MsgAppend(s.actor, " They are holding ", text::List(held),
                " while wielding ", text::List(wielded), ".");
  } else if (!held.empty()) {
    s.MsgAppend(s.actor, " They are holding ", text::List(held), ".");
  } else if (!wielded.empty()) {
    s.MsgAppend(s.actor, " They are wielding ", text::List(wielded), ".");
  }
}

}  // namespace

// The title, description, who and what is here, and the exits. Others are
// told only when the player typed LOOK; a LOOK run for a player after a
// move or arrival goes unnoticed.
void Look(state& s) {
  ThingPtr here = s.actor->Ref[RefKey::Where];
  // An actor may be nowhere. Returning here is what lets everything below dereference the
  // location.
  if (!here) {
    s.Msg(s.actor, kTitle, "[The Void]\n", kReset,
          "You are in a dark void. Around you nothing.", " ",
          "No stars, no light, no heat and no sound.");
    return;
  }
  // Darkness hides title, contents and exits alike, but control still reaches the notice at the
  // end, so the others see the attempt.
  if (here->HasFlag(IsKey::Dark)) {
    s.Msg(s.actor, kRefuse, "It's too dark to see anything!");
  } else {
    s.Msg(s.actor, kTitle, "[", here->As[AsKey::Name], "]", kReset);
    s.Msg(s.actor, here->As[AsKey::Description], "\n");
    if (Crowded(*here)) {
      s.Msg(s.actor, kDone, "It's too crowded here to see anything.\n");
    } else {
      listContents(s, *here);
    }
    listExits(s, *here);
  }
  // Move, Teleport, Poof and Takeover call this function with their own command word still in
  // s.cmd, which is how their use of it stays silent.
  if ((s.cmd == "L" || s.cmd == "LOOK") && !Crowded(*here)) {
    s.Msg(here, kNotice, s.actor->As[AsKey::UTheName],
          " starts looking around.");
  }
}

// Resolves the typed words with match, looks up the first result by UID, and then builds one
// growing message from the description, door state, contents and equipment. Bystanders are told
// last, after every refusal has had its chance to return.
void Examine(state& s) {
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice, "You examine this and that, find nothing special.");
    return;
  }
  ThingPtr here = s.actor->Ref[RefKey::Where];
  std::vector<ThingPtr> where;
  if (here) where.push_back(here);
  where.push_back(s.actor);
  MatchResult m = match(s.word, where, false);
  const std::string& u = m.results.front();

  // Carried things come first, then things in the location, then players. A word that matched
  // nothing comes back as itself, finds nothing here, and is quoted in the refusal.
  ThingPtr x = Find(s.actor->In, u);
  if (!x && here) x = Find(here->In, u);
  if (!x && here) x = Find(here->Who, u);
  if (!x) {
    s.Msg(s.actor, kRefuse, "You see no '", u, "' to examine.");
    return;
  }
  // Checked after the lookup, so an unknown first word is reported as not seen even when more
  // words follow.
  if (m.results.size() > 1) {
    s.Msg(s.actor, kRefuse, "You can only examine one thing at a time.");
    return;
  }
  if (x == s.actor) {
    s.Msg(s.actor, kDone, "Looking fine!");
    return;
  }

  s.Msg(s.actor, kDone, "You examine ", x->As[AsKey::TheName], ".\n", kReset,
        x->As[AsKey::Description]);
  if (!x->As[AsKey::Blocker].empty()) {
    s.MsgAppend(s.actor,
                x->HasFlag(IsKey::Open) ? " It is open." : " It is closed.");
  }
  if (x->HasFlag(IsKey::Container)) describeContents(s, *x);
  if (x->HasFlag(IsKey::HasBody)) describeEquipment(s, *x);

  // In a crowd nobody is told, not even the player being examined.
  if (!here || Crowded(*here)) return;
  const std::string& who = s.actor->As[AsKey::UTheName];
  // The examined player gets a line of their own; the line for the location is meant for the
  // others there.
  if (x->HasFlag(IsKey::Player)) s.Msg(x, kNotice, who, " studies you.");
  s.Msg(here, kNotice, who, " studies ", x->As[AsKey::Name], ".");
}

// Lists only what the actor carries directly, so the contents of a carried sack do not appear.
// Empty hands return early, before the others are told.
void Inventory(state& s) {
  if (s.actor->In.empty()) {
    s.Msg(s.actor, kNotice, "You are not carrying anything.");
    return;
  }
  s.Msg(s.actor, "You currently have:");
  for (const ThingPtr& t : Sort(s.actor->In)) {
    // Stays empty for a thing that is carried but not in use, which then gets no label.
    std::string_view usage;
    if (t->HasFlag(IsKey::Holding)) {
      usage = " (held)";
    } else if (t->HasFlag(IsKey::Wearing)) {
      usage = " (worn)";
    } else if (t->HasFlag(IsKey::Wielding)) {
      usage = " (wielded)";
    }
    s.Msg(s.actor, "  ", t->As[AsKey::Name], usage);
  }
  ThingPtr here = s.actor->Ref[RefKey::Where];
  if (here && !Crowded(*here)) {
    s.Msg(here, kNotice, s.actor->As[AsKey::UTheName],
          " checks over their gear.");
  }
}

}  // namespace tarnvel::core
