/*
 * Checks how fights start, run round by round, kill and end, and how lost health comes back. The
 * stopCombat cases build a fighter's attributes by hand and call the function directly; most of
 * the others send command lines through Run, fire a timer with Fire or let time pass with Advance,
 * then compare both the text players read and the attributes left behind. Chance enters through
 * the random draws, so a test either scripts them just before the round or seeds the generator and
 * checks ranges. A Told whose result is dropped empties that player's mailbox, so that the next
 * comparison sees just the step under test.
 */
#include "core/combat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/random.h"
#include "core/state.h"
#include "support/game_fixture.h"

namespace tarnvel::core {
namespace {

using std::chrono::nanoseconds;
using test::Done;
using test::Notice;
using test::Refused;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class StopCombatTest : public test::WorldTest {
 protected:
  // A creature with idle actions, fighting the given opponents and driving
  // rounds against the first of them.
  ThingPtr Fighter(const std::vector<ThingPtr>& opponents) {
    // ActionAfter is what gives Schedule(EventKey::Action) something to schedule. Without it the
    // tests could not see idle actions resume, as the player case further down shows.
    ThingPtr f = Make("a goblin", IsKey::NPC);
    f->Int.Set(IntKey::ActionAfter, 60 * kSecond);
    for (const ThingPtr& o : opponents) {
      // The same opponent may be passed more than once and is then listed more than once, which
      // lets a test see that stopCombat removes a single occurrence.
      f->Any.At(AnyKey::Opponents).push_back(o->UID());
    }
    if (!opponents.empty()) f->Ref.Set(RefKey::Opponent, opponents.front());
    f->Int.Set(IntKey::CombatAfter, 3 * kSecond);
    f->Schedule(EventKey::Combat);
    return f;
  }

  static void ExpectIdle(const ThingPtr& f) {
    EXPECT_FALSE(f->Any.Has(AnyKey::Opponents));
    EXPECT_FALSE(f->Ref.Has(RefKey::Opponent));
    EXPECT_FALSE(f->Event.contains(EventKey::Combat));
    // Ending a fight has to leave no remaining time behind. This sets Cancel apart from Suspend,
    // which keeps the time left in the matching DueIn entry.
    EXPECT_EQ(0, f->Int[IntKey::CombatDueIn]);
  }
};

// The list starts as Bob, Ann, Bob. Removing Bob takes out the first match and leaves Ann, Bob; as
// the list is not empty, stopCombat returns before it touches the timers or Ref[Opponent].
TEST_F(StopCombatTest, OneOfSeveralOpponentsLeavesTheFightGoingOn) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr ann = Make("Ann", IsKey::Player);
  ThingPtr f = Fighter({bob, ann, bob});

  stopCombat(f, bob);

  EXPECT_THAT(f->Any[AnyKey::Opponents], ElementsAre(ann->UID(), bob->UID()));
  EXPECT_EQ(bob, f->Ref[RefKey::Opponent]);
  EXPECT_TRUE(f->Event.contains(EventKey::Combat));
  EXPECT_FALSE(f->Event.contains(EventKey::Action));
}

TEST_F(StopCombatTest, LastOpponentEndsTheFightAndResumesIdleActions) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr f = Fighter({bob});

  stopCombat(f, bob);

  ExpectIdle(f);
  EXPECT_TRUE(f->Event.contains(EventKey::Action));
}

// A null opponent skips the list altogether, so the fight ends although two opponents are still
// listed. die and the round without an opponent rely on this.
TEST_F(StopCombatTest, NoOpponentEndsEveryFight) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr ann = Make("Ann", IsKey::Player);
  ThingPtr f = Fighter({bob, ann});

  stopCombat(f, nullptr);

  ExpectIdle(f);
  EXPECT_TRUE(f->Event.contains(EventKey::Action));
}

// The search for Eve's UID finds nothing, so nothing is erased, and Bob still being listed makes
// the call return early. On an empty list the same call would go on to end the fight.
TEST_F(StopCombatTest, StrangerIsIgnoredWhileOthersAreFought) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr stranger = Make("Eve", IsKey::Player);
  ThingPtr f = Fighter({bob});

  stopCombat(f, stranger);

  EXPECT_THAT(f->Any[AnyKey::Opponents], ElementsAre(bob->UID()));
  EXPECT_TRUE(f->Event.contains(EventKey::Combat));
}

// The player is set up as one who was attacked: listed opponent, but no Ref[Opponent] and no
// Combat event. Erasing and cancelling what is not there must do no harm, and scheduling Action
// without ActionAfter must add no event.
TEST_F(StopCombatTest, PlayerWithoutActionTimingGetsNoActionEvent) {
  ThingPtr goblin = Make("a goblin", IsKey::NPC);
  ThingPtr p = Make("Bob", IsKey::Player);
  p->Any.At(AnyKey::Opponents).push_back(goblin->UID());

  stopCombat(p, goblin);

  ExpectIdle(p);
  EXPECT_TRUE(p->Event.empty());
}

// Who the stand-in of "$POOF" saw arriving, and where.
struct Arrival {
  std::string who;
  std::string where;
};
// Shared by the tests in this file and filled by poof; FightTest::SetUp empties it, so that a
// count of arrivals belongs to one test.
std::vector<Arrival> arrivals;

// Stands in for a player's arrival in the world: it tells the location it
// arrives in, so that where that text ends up shows the route it took.
void poof(state& s) {
  // Where is read when the command runs, so the recorded location is right only if die has set
  // Ref[Where] before it issues "$POOF".
  ThingPtr here = s.actor->Ref[RefKey::Where];
  arrivals.push_back({s.actor->UID(), here ? here->UID() : ""});
  if (here) s.Msg(here, kNotice, s.actor->As[AsKey::Name], " appears.");
}

// Small worlds in which players with mailboxes and creatures fight through
// the real command table, with the fight's draws scripted or seeded.
class FightTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    std::lock_guard lock(BWL);
    // Installed anew for each test of this fixture. A test that needs the true arrival, with its
    // smoke and health timer, puts Poof back itself.
    commandHandlers["$POOF"] = poof;
    arrivals.clear();
    room = Location("a clearing");
  }

  void TearDown() override {
    // Drops the fixture's own reference before the base class takes the world down, so that this
    // member does not keep the location alive past that point.
    room.reset();
    GameTest::TearDown();
  }

  // A connected player in the world standing in where, with health hp of
  // hp (none for 0) coming back one point a second.
  ThingPtr Player(std::string_view name, const ThingPtr& where,
                  int64_t hp = 20) {
    ThingPtr p = GameTest::Player(name, where);
    Health(p, hp);
    Add(Players, p);
    return p;
  }

  // "a goblin" in where, answering to GREEN GOBLIN, with hp hit points (no
  // health entries at all for 0).
  ThingPtr Goblin(const ThingPtr& where, int64_t hp = 0) {
    ThingPtr g = Item("goblin", where, IsKey::NPC);
    g->As.Set(AsKey::Description, "A small green goblin.");
    g->Any.At(AnyKey::Qualifier).push_back("GREEN");
    Health(g, hp);
    return g;
  }

  static void Health(const ThingPtr& t, int64_t hp) {
    // Leaving the entries out is a case of its own: Combat then counts down from 0, so the least
    // damage of 2 gives -2 and the first hit kills.
    if (hp == 0) return;
    t->Int.Set(IntKey::HealthCurrent, hp);
    t->Int.Set(IntKey::HealthMaximum, hp);
    t->Int.Set(IntKey::HealthRestore, 1);
    t->Int.Set(IntKey::HealthAfter, kSecond);
  }

  // The draws the fight takes next, in order; running out fails the test.
  void Draws(std::initializer_list<int64_t> values) {
    // The queue sits behind a shared_ptr so that copies of the callback draw from one sequence and
    // the lambda can pop from it without being mutable. A round takes the draw for who strikes,
    // then the extra damage; a dying player with start locations to choose from needs a third for
    // the location. Values are returned as scripted, without a check against the bounds asked for,
    // and draws left over at the end go unreported.
    SetRandomDraws([q = std::make_shared<std::deque<int64_t>>(values)](
                       int64_t lo, int64_t) {
      if (q->empty()) {
        ADD_FAILURE() << "the fight drew more than was scripted";
        // The failure is already recorded; returning the lower bound gives the caller a value in
        // range, so that the test can finish.
        return lo;
      }
      int64_t v = q->front();
      q->pop_front();
      return v;
    });
  }

  void Seed(uint64_t seed) {
    // The script goes first, since the seed matters only when the draws come from the generator.
    SetRandomDraws(nullptr);
    SeedRandom(seed);
  }

  static std::string Status(int64_t current, int64_t maximum) {
    // The escape byte and the digit stand in separate literals because a hex escape takes in as
    // many hex digits as follow: written together, the 8 would become part of the escape.
    return " Health: " + std::to_string(current) + "/" +
           std::to_string(maximum) + "\x1b" + "8";
  }

  static void ExpectIdle(const ThingPtr& f) {
    EXPECT_FALSE(f->Any.Has(AnyKey::Opponents)) << f->As[AsKey::Name];
    EXPECT_FALSE(f->Ref.Has(RefKey::Opponent)) << f->As[AsKey::Name];
    EXPECT_FALSE(f->Event.contains(EventKey::Combat)) << f->As[AsKey::Name];
  }

  // The things in l's In other than the ones given.
  static std::vector<ThingPtr> Others(const ThingPtr& l,
                                      std::vector<ThingPtr> known) {
    // A corpse gets a fresh UID that the test cannot know beforehand, so it is found as what
    // remains once the known things are left out.
    std::vector<ThingPtr> out;
    for (const auto& [uid, t] : l->In) {
      if (std::ranges::find(known, t) == known.end()) out.push_back(t);
    }
    return out;
  }

  ThingPtr room;
};

TEST_F(FightTest, AttackRefusalsStartNoFight) {
  struct Case {
    std::string line;
    std::string actorReads;
    std::string othersRead;
  };
  // The rows follow the order of the checks in Attack: no words, no match, the actor itself, then
  // a thing that is neither NPC nor player. A failed match is told to the actor alone, while the
  // slap and the attempt on the ball are also told to the location. The dragon row shows that the
  // name comes back in capitals and without its article.
  const Case cases[] = {
      {"HIT", Notice("You go to attack... someone?"), ""},
      {"HIT ME", Refused("You see no 'ME' here to attack."), ""},
      {"kill the red dragon",
       Refused("You see no 'RED DRAGON' here to attack."), ""},
      {"HIT SELF", Done("You give yourself a slap. Awake now?"),
       Notice("Bob slaps themself.")},
      {"ATTACK BALL", Refused("You cannot fight the ball."),
       Notice("Bob tries to attack a ball.")},
  };
  ThingPtr bob = Player("Bob", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr ball = Item("ball", room);
  for (const Case& c : cases) {
    EXPECT_EQ(c.actorReads, Run(bob, c.line)) << c.line;
    EXPECT_EQ(c.othersRead, Told(cid)) << c.line;
    EXPECT_FALSE(bob->Any.Has(AnyKey::Opponents)) << c.line;
    EXPECT_FALSE(ball->Any.Has(AnyKey::Opponents)) << c.line;
    EXPECT_TRUE(bob->Event.empty()) << c.line;
  }
}

TEST_F(FightTest, VetoedOrCrowdedLocationRefusesFight) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr goblin = Goblin(room);

  room->As.Set(AsKey::VetoCombat, "The elders forbid fighting here.");
  EXPECT_EQ(Refused("The elders forbid fighting here."),
            Run(bob, "HIT GOBLIN"));
  // Attack tests for a crowd before it looks up the target, and for the veto after. With the veto
  // gone, the next refusal can come from the crowd alone; two players in the location are enough
  // for a crowdSize of 2.
  room->As.Erase(AsKey::VetoCombat);

  cfg.crowdSize = 2;
  EXPECT_EQ(Refused("It's too crowded to start a fight here!"),
            Run(bob, "HIT GOBLIN"));

  EXPECT_EQ("", Told(cid));
  EXPECT_FALSE(bob->Any.Has(AnyKey::Opponents));
  EXPECT_FALSE(goblin->Any.Has(AnyKey::Opponents));
  EXPECT_TRUE(bob->Event.empty());
}

TEST_F(FightTest, AttackStartsFightDrivenByAttackerAlone) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr goblin = Goblin(room, 10);
  goblin->Int.Set(IntKey::ActionAfter, 60 * kSecond);
  {
    std::lock_guard lock(BWL);
    // Gives the attack a running Action event to suspend; without one, the checks on Action below
    // would prove nothing.
    goblin->Schedule(EventKey::Action);
  }

  EXPECT_EQ(Done("You attack the goblin!"), Run(bob, "HIT GREEN GOBLIN"));
  EXPECT_EQ(Notice("Bob attacks the goblin!"), Told(cid));

  EXPECT_THAT(bob->Any[AnyKey::Opponents], ElementsAre(goblin->UID()));
  EXPECT_THAT(goblin->Any[AnyKey::Opponents], ElementsAre(bob->UID()));
  EXPECT_EQ(goblin, bob->Ref[RefKey::Opponent]);
  EXPECT_EQ(roundDuration, bob->Int[IntKey::CombatAfter]);
  EXPECT_TRUE(bob->Event.contains(EventKey::Combat));
  EXPECT_FALSE(goblin->Ref.Has(RefKey::Opponent));
  EXPECT_FALSE(goblin->Event.contains(EventKey::Combat));
  // Its idle actions wait, with the time they had left, until the fight ends.
  EXPECT_FALSE(goblin->Event.contains(EventKey::Action));
  EXPECT_GT(goblin->Int[IntKey::ActionDueIn], 0);

  ThingPtr ann = Player("Ann", room);
  EXPECT_EQ(Done("You attack Ann!"), Run(cid, "ATTACK ANN"));
  // Ann reads just the line addressed to her. The notice for the location does not reach her as
  // well, nor does it reach the attacker.
  EXPECT_EQ(Refused("Cid attacks you!"), Told(ann));
}

TEST_F(FightTest, FighterCannotStartAnotherFight) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr ann = Player("Ann", room);
  ThingPtr goblin = Goblin(room, 10);

  // The attack puts an entry on both lists. Attack refuses on the actor's own list, so from here
  // on neither Bob nor the goblin can start another fight, though the goblin alone drives the
  // rounds.
  Run(goblin, "HIT BOB");
  EXPECT_THAT(bob->Any[AnyKey::Opponents], ElementsAre(goblin->UID()));
  Told(bob);

  // Being attacked is fighting too.
  EXPECT_EQ(Refused("You are already fighting!"), Run(bob, "HIT GOBLIN"));
  Run(goblin, "HIT ANN");
  EXPECT_THAT(goblin->Any[AnyKey::Opponents], ElementsAre(bob->UID()));
  EXPECT_FALSE(ann->Any.Has(AnyKey::Opponents));
  EXPECT_EQ(bob, goblin->Ref[RefKey::Opponent]);
}

TEST_F(FightTest, EachRoundOneStrikesAndBothFightersAreTold) {
  struct Case {
    int64_t who;  // draw from [0, 100]: below 50 the attacked one strikes
    int64_t extra;
    bool attackerStrikes;
    int64_t damage;
  };
  // The first two rows and the last two lie on either side of the limit: 50 is not below 50, so
  // the attacker strikes, while 49 gives the blow to the attacked one. Damage is 2 plus the second
  // draw, so {49, 1} means that Ann hits Bob for 3 and his health goes from 20 to 17.
  const Case cases[] = {
      {50, 0, true, 2},
      {100, 2, true, 4},
      {49, 1, false, 3},
      {0, 2, false, 4},
  };
  for (const Case& c : cases) {
    const std::string label =
        "draws " + std::to_string(c.who) + ", " + std::to_string(c.extra);
    // A new location for each case keeps the earlier Bobs and Anns, who are still fighting, from
    // being matched by name or reading this round's text.
    ThingPtr place = Location("a yard");
    ThingPtr bob = Player("Bob", place);
    ThingPtr ann = Player("Ann", place);
    ThingPtr cid = Player("Cid", place);
    Run(bob, "HIT ANN");
    Told(ann);
    Told(cid);

    Draws({c.who, c.extra});
    Fire(bob, EventKey::Combat);

    const ThingPtr& striker = c.attackerStrikes ? bob : ann;
    const ThingPtr& struck = c.attackerStrikes ? ann : bob;
    const std::string s = striker->As[AsKey::Name];
    const std::string t = struck->As[AsKey::Name];
    const std::string dt = " doing " + std::to_string(c.damage) + " damage.";
    EXPECT_EQ(Done("You hit " + t + dt), Told(striker)) << label;
    // The struck player gets the new health as a status line ahead of the text, because
    // StatusUpdate is called for the defender of a round it survives.
    EXPECT_EQ(Status(20 - c.damage, 20) + Refused(s + " hits you" + dt),
              Told(struck))
        << label;
    EXPECT_EQ(Notice(s + " hits " + t + "."), Told(cid)) << label;
    EXPECT_EQ(20 - c.damage, struck->Int[IntKey::HealthCurrent]) << label;
    EXPECT_EQ(20, striker->Int[IntKey::HealthCurrent]) << label;
    // Only the struck fighter has health to win back, so the striker, still at 20 of 20, must not
    // get a Health event.
    EXPECT_TRUE(struck->Event.contains(EventKey::Health)) << label;
    EXPECT_FALSE(striker->Event.contains(EventKey::Health)) << label;
    // The next round is the attacker's again, whoever struck.
    EXPECT_TRUE(bob->Event.contains(EventKey::Combat)) << label;
    EXPECT_FALSE(ann->Event.contains(EventKey::Combat)) << label;
    EXPECT_EQ(roundDuration, bob->Int[IntKey::CombatAfter]) << label;
  }
}

TEST_F(FightTest, SeededDamageIsAlwaysTwoToFourAndEitherSideStrikes) {
  Seed(20261220);
  // Enough health that nobody can die: 300 rounds of at most 4 damage take at most 1200 points
  // from either side.
  ThingPtr bob = Player("Bob", room, 100000);
  ThingPtr goblin = Goblin(room, 100000);
  Run(bob, "HIT GOBLIN");

  std::set<int64_t> damages;
  int bobStrikes = 0;
  int goblinStrikes = 0;
  for (int round = 0; round < 300; ++round) {
    // Adding up both fighters' health makes the loss equal to the round's damage whoever was
    // struck.
    const int64_t before =
        bob->Int[IntKey::HealthCurrent] + goblin->Int[IntKey::HealthCurrent];
    const int64_t goblinBefore = goblin->Int[IntKey::HealthCurrent];
    Fire(bob, EventKey::Combat);
    const int64_t lost = before - bob->Int[IntKey::HealthCurrent] -
                         goblin->Int[IntKey::HealthCurrent];
    ASSERT_GE(lost, 2) << "round " << round;
    ASSERT_LE(lost, 4) << "round " << round;
    damages.insert(lost);
    (goblin->Int[IntKey::HealthCurrent] < goblinBefore ? bobStrikes
                                                       : goblinStrikes)++;
  }
  EXPECT_THAT(damages, ElementsAre(2, 3, 4));
  // Of the 101 possible draws, 0 to 49 go to the attacked one and 50 to 100 to the attacker, so
  // about 149 and 151 strikes are to be expected. The limit of 100 leaves wide room for chance
  // should the seed change.
  EXPECT_GT(bobStrikes, 100);
  EXPECT_GT(goblinStrikes, 100);
  Told(bob);
}

TEST_F(FightTest, FiveHitPointsLastAtLeastTwoRoundsOfBeingHit) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    Seed(seed);
    ThingPtr place = Location("a yard");
    // Bob must outlive the loop: 200 rounds of at most 4 damage cost him no more than 800 of his
    // 1000 points. The goblin's 5 points are one more than the hardest hit, so a single blow
    // cannot kill it.
    ThingPtr bob = Player("Bob", place, 1000);
    ThingPtr goblin = Goblin(place, 5);
    Run(bob, "HIT GOBLIN");

    int hits = 0;
    for (int round = 0; round < 200 && !goblin->HasFlag(IsKey::Freed);
         ++round) {
      const int64_t before = goblin->Int[IntKey::HealthCurrent];
      Fire(bob, EventKey::Combat);
      // The killing blow has to count too. The Freed flag is tested first, so that this does not
      // depend on what a freed goblin's health reads.
      if (goblin->HasFlag(IsKey::Freed) ||
          goblin->Int[IntKey::HealthCurrent] < before) {
        ++hits;
      }
    }
    EXPECT_TRUE(goblin->HasFlag(IsKey::Freed)) << "seed " << seed;
    EXPECT_GE(hits, 2) << "seed " << seed;
    ExpectIdle(bob);
    Told(bob);
  }
}

TEST_F(FightTest, CreatureWithoutHealthDiesAtFirstHitAndEveryFighterStops) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr ann = Player("Ann", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr goblin = Goblin(room);
  Run(bob, "HIT GOBLIN");
  Run(ann, "HIT GOBLIN");
  Told(bob);
  Told(cid);

  Draws({50, 0});
  Fire(bob, EventKey::Combat);

  EXPECT_EQ(Done("You hit the goblin doing 2 damage.\nYou kill a goblin!"),
            Told(bob));
  // Ann was fighting the goblin too, so die addresses her directly and she reads those two notices
  // in place of the location's text. Cid, a bystander, reads the hit and the kill joined in one
  // notice.
  EXPECT_EQ(
      Notice("Bob kills a goblin!") + Notice("You stop fighting a goblin."),
      Told(ann));
  EXPECT_EQ(Notice("Bob hits a goblin.\nBob kills a goblin!"), Told(cid));
  ExpectIdle(bob);
  ExpectIdle(ann);
  ExpectIdle(goblin);
  // Nothing to come back to: it is gone for good, leaving its corpse.
  EXPECT_TRUE(goblin->HasFlag(IsKey::Freed));
  EXPECT_FALSE(room->In.contains(goblin->UID()));
  EXPECT_EQ(1u, room->In.size());
}

TEST_F(FightTest, StrikeOnTheLeastHealthThereIsKillsWithoutWrapping) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr goblin = Goblin(room, 5);
  // Taking 4 from this value would pass the lower end of the range; wrapped around, it would
  // become a huge positive health and the goblin would live. SaturatingSub stops at the minimum,
  // which is still not above 0.
  goblin->Int.Set(IntKey::HealthCurrent,
                  std::numeric_limits<int64_t>::min() + 1);
  Run(bob, "HIT GOBLIN");

  Draws({50, 2});
  Fire(bob, EventKey::Combat);

  EXPECT_EQ(Done("You hit the goblin doing 4 damage.\nYou kill a goblin!"),
            Told(bob));
  EXPECT_TRUE(goblin->HasFlag(IsKey::Freed));
}

TEST_F(FightTest, CorpseAnswersToCorpseAndTurnsToDust) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr goblin = Goblin(room);
  // Copied while the goblin is in play, because its death frees it and the name check below still
  // needs the old UID.
  const std::string goblinUID = goblin->UID();
  Run(bob, "HIT GOBLIN");
  Draws({99, 1});
  Fire(bob, EventKey::Combat);
  Told(cid);

  std::vector<ThingPtr> left = Others(room, {});
  ASSERT_EQ(1u, left.size());
  ThingPtr corpse = left.front();
  Watch(corpse);
  EXPECT_EQ("the corpse of a goblin", corpse->As[AsKey::Name]);
  EXPECT_EQ("The corpse of a goblin", corpse->As[AsKey::UName]);
  EXPECT_EQ("the corpse of a goblin", corpse->As[AsKey::TheName]);
  EXPECT_EQ("The corpse of a goblin", corpse->As[AsKey::UTheName]);
  EXPECT_EQ("A small green goblin.", corpse->As[AsKey::Description]);
  // The new thing's own UID comes first, followed by the dead thing's aliases in their order.
  // CORPSE takes the very place of the goblin's UID, which is why it stands before GOBLIN.
  EXPECT_THAT(corpse->Any[AnyKey::Alias],
              ElementsAre(corpse->UID(), "CORPSE", "GOBLIN"));
  EXPECT_THAT(corpse->Any[AnyKey::Qualifier], ElementsAre("GREEN"));
  EXPECT_EQ(room, corpse->Ref[RefKey::Where]);
  EXPECT_FALSE(corpse->Ref.Has(RefKey::Origin));
  EXPECT_FALSE(corpse->HasFlag(IsKey::Spawnable));
  EXPECT_EQ(60 * kSecond, corpse->Int[IntKey::CleanupAfter]);
  EXPECT_EQ("The corpse of a goblin turns to dust.",
            corpse->As[AsKey::OnCleanup]);
  EXPECT_TRUE(corpse->Event.contains(EventKey::Cleanup));

  struct Named {
    std::vector<std::string> words;
    bool found;
  };
  const Named names[] = {
      {{"CORPSE"}, true},
      {{"GREEN", "GOBLIN"}, true},
      {{corpse->UID()}, true},
      {{goblinUID}, false},
  };
  for (const Named& n : names) {
    std::lock_guard lock(BWL);
    const ThingPtr where[] = {room};
    EXPECT_EQ(n.found,
              match(n.words, where, false).results.front() == corpse->UID())
        << n.words.front();
  }

  // Stops one nanosecond short of the cleanup to show that the corpse is still there, then takes
  // the last one. A corpse that went early or late would fail on one side or the other.
  Advance(nanoseconds(corpseCleanup - 1));
  EXPECT_EQ("", Told(cid));
  EXPECT_TRUE(room->In.contains(corpse->UID()));
  Advance(nanoseconds(1));
  EXPECT_EQ(Notice("The corpse of a goblin turns to dust."), Told(cid));
  EXPECT_TRUE(room->In.empty());
  EXPECT_TRUE(corpse->HasFlag(IsKey::Freed));
}

TEST_F(FightTest, DeadCreatureGoesOutOfPlayAndComesBackWhole) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr goblin = Goblin(room, 5);
  goblin->Ref.Set(RefKey::Origin, room);
  // The draws {50, 1} deal 3 damage, which brings the health to exactly 0; that counts as dead,
  // since a fighter lives on only above 0. Origin and ResetAfter are what send the goblin to Out
  // with a Reset pending, where the goblins without them are freed.
  goblin->Int.Set(IntKey::HealthCurrent, 3);
  goblin->Int.Set(IntKey::ResetAfter, 30 * kSecond);
  Run(bob, "HIT GOBLIN");
  Draws({50, 1});
  Fire(bob, EventKey::Combat);
  Told(cid);

  EXPECT_FALSE(room->In.contains(goblin->UID()));
  EXPECT_TRUE(room->Out.contains(goblin->UID()));
  EXPECT_TRUE(goblin->Event.contains(EventKey::Reset));
  ExpectIdle(goblin);

  Advance(nanoseconds(30 * kSecond - 1));
  EXPECT_TRUE(room->Out.contains(goblin->UID()));
  Advance(nanoseconds(1));
  EXPECT_TRUE(room->In.contains(goblin->UID()));
  EXPECT_FALSE(room->Out.contains(goblin->UID()));
  EXPECT_EQ(5, goblin->Int[IntKey::HealthCurrent]);
  EXPECT_EQ(Notice("You notice a goblin you didn't see before."), Told(cid));
}

TEST_F(FightTest, PlayerKilledByCreatureComesBackAtStartLocation) {
  ThingPtr start = Location("the town square");
  WorldStart = {start};
  ThingPtr bob = Player("Bob", room, 10);
  bob->Int.Set(IntKey::HealthCurrent, 2);
  ThingPtr sword = Item("sword", bob);
  ThingPtr goblin = Goblin(room, 10);
  Run(goblin, "HIT BOB");
  Told(bob);

  // The goblin drives this round, so 50 makes it the striker, 0 adds nothing to the 2 damage, and
  // the last 0 picks the start location. Bob goes from 2 to 0 and dies.
  Draws({50, 0, 0});
  Fire(goblin, EventKey::Combat);

  EXPECT_EQ(
      Refused("The goblin hits you doing 2 damage.\nThe goblin kills you!"),
      Told(bob));
  EXPECT_EQ(1, bob->Int[IntKey::HealthCurrent]);
  EXPECT_EQ(start, bob->Ref[RefKey::Where]);
  EXPECT_TRUE(start->Who.contains(bob->UID()));
  EXPECT_FALSE(room->Who.contains(bob->UID()));
  // The dead player keeps what it carries: createCorpse copies names and aliases but moves no
  // belongings.
  EXPECT_EQ(bob, sword->Ref[RefKey::Where]);
  EXPECT_TRUE(bob->In.contains(sword->UID()));
  ASSERT_EQ(1u, arrivals.size());
  EXPECT_EQ(bob->UID(), arrivals[0].who);
  EXPECT_EQ(start->UID(), arrivals[0].where);
  ExpectIdle(bob);
  ExpectIdle(goblin);

  std::vector<ThingPtr> left = Others(room, {goblin});
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ("the corpse of Bob", left.front()->As[AsKey::Name]);
}

TEST_F(FightTest, DeadPlayerArrivesWithHealthComingBack) {
  commandHandlers["$POOF"] = Poof;
  ThingPtr start = Location("the town square");
  WorldStart = {start};
  ThingPtr dan = Player("Dan", start);
  ThingPtr bob = Player("Bob", room, 10);
  bob->Int.Set(IntKey::HealthCurrent, 2);
  ThingPtr goblin = Goblin(room, 10);
  Run(goblin, "HIT BOB");
  Told(bob);

  Draws({50, 0, 0});
  Fire(goblin, EventKey::Combat);

  EXPECT_EQ(1, bob->Int[IntKey::HealthCurrent]);
  EXPECT_TRUE(bob->Event.contains(EventKey::Health));
  EXPECT_TRUE(Players.contains(bob->UID()));
  // The arrival prints more than the status, so the test looks for the status within the text. It
  // shows 1 of 10, the health die sets before the player arrives.
  EXPECT_THAT(Told(bob), HasSubstr(Status(1, 10)));
  EXPECT_EQ(Notice("There is a cloud of smoke from which Bob emerges coughing "
                   "and spluttering."),
            Told(dan));
}

TEST_F(FightTest, KillerReadsWhatTheDeadPlayersArrivalShowsItsLocation) {
  // The killed player comes back where the fight was: the killer, who has
  // output of its own, still reads the arrival told to the location.
  WorldStart = {room};
  ThingPtr bob = Player("Bob", room);
  ThingPtr ann = Player("Ann", room, 2);
  ThingPtr cid = Player("Cid", room);
  Run(bob, "HIT ANN");
  Told(ann);
  Told(cid);

  Draws({50, 0, 0});
  Fire(bob, EventKey::Combat);

  EXPECT_EQ(Done("You hit Ann doing 2 damage.\nYou kill Ann!") +
                Notice("Ann appears."),
            Told(bob));
  EXPECT_EQ(Notice("Bob hits Ann.\nBob kills Ann!") + Notice("Ann appears."),
            Told(cid));
  EXPECT_TRUE(room->Who.contains(ann->UID()));
  EXPECT_EQ(1, ann->Int[IntKey::HealthCurrent]);
  ASSERT_EQ(1u, arrivals.size());
  EXPECT_EQ(ann->UID(), arrivals[0].who);
}

TEST_F(FightTest, AttackerKilledInItsOwnRoundComesBack) {
  ThingPtr start = Location("the town square");
  WorldStart = {start};
  ThingPtr bob = Player("Bob", room, 3);
  ThingPtr goblin = Goblin(room, 10);
  Run(bob, "HIT GOBLIN");

  // The draw of 0 gives the blow to the goblin, and 2 plus 1 damage takes Bob's last 3 points.
  // Here the dead player is the actor of the running command, so die issues "$POOF" on that same
  // state and not for another player.
  Draws({0, 1, 0});
  Fire(bob, EventKey::Combat);

  EXPECT_EQ(
      Refused("The goblin hits you doing 3 damage.\nThe goblin kills you!"),
      Told(bob));
  EXPECT_EQ(start, bob->Ref[RefKey::Where]);
  EXPECT_EQ(1, bob->Int[IntKey::HealthCurrent]);
  ASSERT_EQ(1u, arrivals.size());
  EXPECT_EQ(bob->UID(), arrivals[0].who);
  ExpectIdle(bob);
  ExpectIdle(goblin);
  EXPECT_EQ(10, goblin->Int[IntKey::HealthCurrent]);
}

TEST_F(FightTest, RoundWithoutItsOpponentEndsTheFight) {
  struct Case {
    std::string what;
    std::function<void(const ThingPtr& goblin)> vanish;
  };
  const Case cases[] = {
      {"moved away",
       [this](const ThingPtr& g) {
         // The goblin leaves In first, so that "HIT GOBLIN" in the next case finds the new one.
         room->In.erase(g->UID());
         Put(g, Location("a cave"));
       }},
      {"freed",
       [this](const ThingPtr& g) {
         room->In.erase(g->UID());
         g->Free();
       }},
  };
  for (const Case& c : cases) {
    ThingPtr bob = Player("Bob", room);
    ThingPtr goblin = Goblin(room, 10);
    Run(bob, "HIT GOBLIN");
    c.vanish(goblin);

    Fire(bob, EventKey::Combat);

    EXPECT_EQ(Notice("\nYou stop fighting, your opponent disappeared..."),
              Told(bob))
        << c.what;
    ExpectIdle(bob);
    EXPECT_EQ(20, bob->Int[IntKey::HealthCurrent]) << c.what;
    // Two paths lead here: for the goblin moved away, Combat calls stopCombat on it; for the freed
    // one it skips that call, so a freed thing does not get its idle actions scheduled again.
    EXPECT_FALSE(goblin->Any.Has(AnyKey::Opponents)) << c.what;
  }
}

TEST_F(FightTest, OpponentTakenElsewhereIsNoLongerHeldInTheFight) {
  ThingPtr cave = Location("a cave");
  ThingPtr bob = Player("Bob", room);
  ThingPtr ann = Player("Ann", room);
  ThingPtr goblin = Goblin(room, 10);
  Run(goblin, "HIT BOB");
  Run(ann, "HIT BOB");
  // Moves Bob by hand, leaving the opponent lists as they were: his still names the goblin and
  // Ann, and each of them still has a Combat event of its own.
  room->Who.erase(bob->UID());
  bob->Ref.Set(RefKey::Where, cave);
  Add(cave->Who, bob);

  Fire(goblin, EventKey::Combat);

  // Only the fight that ended is forgotten; Ann's rounds are still hers.
  ExpectIdle(goblin);
  EXPECT_THAT(bob->Any[AnyKey::Opponents], ElementsAre(ann->UID()));
  Fire(ann, EventKey::Combat);
  ExpectIdle(ann);
  ExpectIdle(bob);
}

TEST_F(FightTest, RoundsComeOneRoundDurationApart) {
  ThingPtr bob = Player("Bob", room);
  ThingPtr goblin = Goblin(room, 10);
  goblin->Int.Set(IntKey::HealthRestore, 0);  // no healing between rounds
  Run(bob, "HIT GOBLIN");
  // Two rounds of two draws each: 2 damage takes the goblin from 10 to 8, then 3 damage takes it
  // to 5.
  Draws({50, 0, 50, 1});

  Advance(nanoseconds(roundDuration - 1));
  EXPECT_EQ(10, goblin->Int[IntKey::HealthCurrent]);
  Advance(nanoseconds(1));
  EXPECT_EQ(8, goblin->Int[IntKey::HealthCurrent]);
  EXPECT_TRUE(bob->Event.contains(EventKey::Combat));
  EXPECT_EQ(roundDuration, bob->Int[IntKey::CombatAfter]);
  Advance(nanoseconds(roundDuration));
  EXPECT_EQ(5, goblin->Int[IntKey::HealthCurrent]);
}

TEST_F(FightTest, DeadPlayerWithoutAnyStartLocationStaysWhereItDied) {
  ThingPtr bob = Player("Bob", room, 2);
  ThingPtr goblin = Goblin(room, 10);
  Run(goblin, "HIT BOB");

  // Two draws are enough because startLocation returns the fallback before drawing when WorldStart
  // is empty; a third draw would fail the test.
  Draws({50, 0});
  Fire(goblin, EventKey::Combat);

  EXPECT_EQ(room, bob->Ref[RefKey::Where]);
  EXPECT_TRUE(room->Who.contains(bob->UID()));
  EXPECT_EQ(1, bob->Int[IntKey::HealthCurrent]);
  ASSERT_EQ(1u, arrivals.size());
  EXPECT_EQ(room->UID(), arrivals[0].where);
}

TEST_F(FightTest, CorpseOfThingNotAnsweringToItsUIDStillAnswersToCorpse) {
  ThingPtr goblin = Goblin(room);
  // Set replaces the whole list, the goblin's UID included. createCorpse then finds nothing to
  // replace and appends CORPSE at the end.
  goblin->Any.Set(AnyKey::Alias, {"GOBLIN"});
  ThingPtr corpse;
  {
    std::lock_guard lock(BWL);
    corpse = createCorpse(goblin);
  }
  Watch(corpse);
  EXPECT_THAT(corpse->Any[AnyKey::Alias],
              ElementsAre(corpse->UID(), "GOBLIN", "CORPSE"));
  EXPECT_TRUE(room->In.contains(corpse->UID()));
  // Scheduling the cleanup is left to the caller, as die does; a corpse made directly lies there
  // until someone schedules it.
  EXPECT_FALSE(corpse->Event.contains(EventKey::Cleanup));
}

class HealthTest : public FightTest {};

TEST_F(HealthTest, RestoresUntilWholeThenClampsAndSaysSo) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t current, maximum, restore;
    int64_t after;
    bool again;  // another Health event is scheduled
    bool whole;  // the healthy messages are sent
    bool status;
  };
  // Health at or above the maximum is left alone without a message, so 12 of 10 stays 12. Below
  // it, the restored sum is cut to the maximum: 8 plus 5 gives 10. Reaching the maximum ends the
  // events and sends the healthy messages; otherwise another event follows, even when a restore of
  // 0 changes nothing. In the last row the sum stays at the lowest value, which is below the
  // maximum, so healing goes on.
  const Case cases[] = {
      {3, 10, 2, 5, true, false, true},
      {8, 10, 2, 10, false, true, true},
      {8, 10, 5, 10, false, true, true},
      {-2, 10, 3, 1, true, false, true},
      {3, 10, 0, 3, true, false, true},
      {10, 10, 2, 10, false, false, false},
      {12, 10, 2, 12, false, false, false},
      // Sums beyond 64 bits saturate instead of wrapping around.
      {10, 30, kMax, 30, false, true, true},
      {kMax - 1, kMax, kMax, kMax, false, true, true},
      {kMin, 10, -1, kMin, true, false, true},
  };
  for (const Case& c : cases) {
    const std::string label =
        fmt::format("{}/{} +{}", c.current, c.maximum, c.restore);
    ThingPtr place = Location("a yard");
    ThingPtr bob = Player("Bob", place);
    ThingPtr cid = Player("Cid", place);
    bob->Int.Set(IntKey::HealthCurrent, c.current);
    bob->Int.Set(IntKey::HealthMaximum, c.maximum);
    bob->Int.Set(IntKey::HealthRestore, c.restore);
    {
      std::lock_guard lock(BWL);
      bob->Schedule(EventKey::Health);
    }

    Fire(bob, EventKey::Health);

    std::string reads = c.status ? Status(c.after, c.maximum) : "";
    if (c.whole) reads += Done("You feel healthy.");
    EXPECT_EQ(reads, Told(bob)) << label;
    EXPECT_EQ(c.whole ? Notice("Bob looks healthy.") : "", Told(cid)) << label;
    EXPECT_EQ(c.after, bob->Int[IntKey::HealthCurrent]) << label;
    EXPECT_EQ(c.again, bob->Event.contains(EventKey::Health)) << label;
  }
}

TEST_F(HealthTest, CrowdedLocationDoesNotHearItButThePlayerDoes) {
  cfg.crowdSize = 2;
  ThingPtr bob = Player("Bob", room);
  ThingPtr cid = Player("Cid", room);
  bob->Int.Set(IntKey::HealthCurrent, 9);
  // 9 plus 20 passes the maximum of 20, so one event makes Bob whole and triggers the message that
  // the crowded location must not hear.
  bob->Int.Set(IntKey::HealthRestore, 20);

  Fire(bob, EventKey::Health);

  EXPECT_EQ(Status(20, 20) + Done("You feel healthy."), Told(bob));
  EXPECT_EQ("", Told(cid));
}

TEST_F(HealthTest, HurtCreatureHealsOnItsEventsAndTellsTheLocation) {
  ThingPtr cid = Player("Cid", room);
  ThingPtr goblin = Goblin(room, 4);
  goblin->Int.Set(IntKey::HealthCurrent, 2);
  {
    std::lock_guard lock(BWL);
    goblin->Schedule(EventKey::Health);
  }

  // One point back a second.
  Advance(nanoseconds(kSecond));
  // From 2 to 3 the goblin is still hurt, so the location hears nothing and the next event is
  // pending. The second point reaches the maximum of 4, which ends the events and brings the
  // notice.
  EXPECT_EQ(3, goblin->Int[IntKey::HealthCurrent]);
  EXPECT_TRUE(goblin->Event.contains(EventKey::Health));
  EXPECT_EQ("", Told(cid));
  Advance(nanoseconds(kSecond));
  EXPECT_EQ(4, goblin->Int[IntKey::HealthCurrent]);
  EXPECT_FALSE(goblin->Event.contains(EventKey::Health));
  EXPECT_EQ(Notice("A goblin looks healthy."), Told(cid));
}

}  // namespace
}  // namespace tarnvel::core
