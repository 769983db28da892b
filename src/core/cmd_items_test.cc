/*
 * Drives the item and door commands, GET, DROP, TAKE, PUT, READ, JUNK, OPEN and CLOSE, as typed
 * lines and checks both the text players receive and the state the things end up in. A test builds
 * things in the room or straight in Bob's inventory, sends a line through BobDoes or Run, and then
 * looks at the In and Out maps, the Where reference, the flags and the pending events. Reading a
 * player's text also uses it up, so each step must read what it caused before the next one is
 * compared. DoorTest adds a second location behind a door, so that one command can be watched from
 * both sides. Many tests run a table of cases against a shared scene, and there the order of the
 * rows or the tidying at the end of a pass matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/nesting.h"
#include "core/state.h"
#include "support/game_fixture.h"

namespace tarnvel::core {
namespace {

using std::chrono::nanoseconds;
using test::Done;
using test::Notice;
using test::Refused;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A room with two players in it, Bob (who acts) and Ann (who watches).
class ItemsTest : public test::GameTest {
 protected:
  // The base fixture is set up before the first Location and Player are made. Bob and Ann being
  // the only players here is what the crowd tests count on: with crowdSize at 2 this room is just
  // full enough to be crowded.
  void SetUp() override {
    GameTest::SetUp();
    room = Location("a room");
    bob = Player("Bob", room);
    ann = Player("Ann", room);
  }

  // What bob sees and what ann, beside him, sees of one command.
  struct Seen {
    std::string bob, ann;
  };
  // Runs the line as Bob, then collects what Ann was told. Her text is whatever has reached her
  // since it was last read, so a notice left unread by an earlier step would turn up in this
  // result.
  Seen BobDoes(std::string_view line) {
    std::string toBob = Run(bob, line);
    return {toBob, Told(ann)};
  }

  ThingPtr room, bob, ann;
};

// One vetoed ball must not stop the rest: Bob gets one answer per ball, and Ann hears only of the
// two that are really picked up.
TEST_F(ItemsTest, GetAllBallTakesEveryBallButTheVetoedOne) {
  const ThingPtr stuck = Item("BALL", room);
  stuck->As.Set(AsKey::VetoGet, "The ball is stuck fast.");
  Item("BALL", room);
  Item("BALL", room);
  std::string toBob, toRoom;
  // The expected text is built by walking the same sorted order the command is expected to follow,
  // because the refusal may fall before, between or after the two successes depending on where the
  // stuck ball sorts.
  for (const ThingPtr& b : Sort(room->In)) {
    if (b == stuck) {
      toBob += Refused("The ball is stuck fast.");
    } else {
      toBob += Done("You get the ball.");
      toRoom += Notice("Bob picks up the ball.");
    }
  }
  // Copied before the command runs, since the taken balls leave room->In and could not be found
  // there afterwards.
  const std::vector<ThingPtr> balls = Sort(room->In);

  const Seen seen = BobDoes("GET ALL BALL");

  EXPECT_EQ(toBob, seen.bob);
  EXPECT_EQ(toRoom, seen.ann);
  for (const ThingPtr& b : balls) {
    const bool taken = b != stuck;
    // A taken ball has to agree in four places: present in Bob's In, gone from the room's In,
    // Where pointing at Bob, and the qualifier MY set. The stuck ball must show the opposite in
    // each, with an empty qualifier.
    EXPECT_EQ(taken, bob->In.contains(b->UID())) << b->UID();
    EXPECT_EQ(!taken, room->In.contains(b->UID())) << b->UID();
    EXPECT_EQ(taken ? bob : room, b->Ref[RefKey::Where]) << b->UID();
    EXPECT_EQ(taken ? "MY" : "", b->As[AsKey::DynamicQualifier]) << b->UID();
  }
}

// Each row must leave the scene as it was, so the rows can share one setup and their order does
// not matter.
TEST_F(ItemsTest, GetRefusesWhatCannotBeTaken) {
  Item("FOUNTAIN", room, IsKey::Narrative);
  Item("GOBLIN", room, IsKey::NPC);
  const ThingPtr statue = Item("STATUE", room, IsKey::Narrative);
  // The statue is Narrative like the fountain but also has a veto, which shows that the thing's
  // own veto text is given in place of the general refusal.
  statue->As.Set(AsKey::VetoGet, "The statue is far too heavy.");
  // A player stays where it is even when it has slots to be held by.
  const ThingPtr dan = Player("Dan", room);
  dan->Any.Set(AnyKey::Holdable, {"HAND"});
  const struct {
    std::string line, told;
  } cases[] = {
      {"GET", Notice("You go to get... something?")},
      {"GET SELF", Notice("Trying to pick youreself up by your bootlaces?")},
      {"GET ANN", Refused("Ann does not want to be taken!")},
      {"GET DAN", Refused("Dan does not want to be taken!")},
      {"GET FOUNTAIN", Refused("You cannot take the fountain.")},
      {"GET GOBLIN", Refused("The goblin does not want to be taken!")},
      {"GET STATUE", Refused("The statue is far too heavy.")},
      {"GET SWORD", Refused("You see no 'SWORD' to get.")},
  };
  // Counted once the scene is complete; every refused GET must leave this number unchanged.
  const size_t inRoom = room->In.size();
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_EQ(inRoom, room->In.size()) << c.line;
    // Bob, Ann and Dan: a refused GET must not lift a player out of Who either.
    EXPECT_EQ(3u, room->Who.size()) << c.line;
    EXPECT_TRUE(bob->In.empty()) << c.line;
  }
}

// The counterpart to the goblin and Dan above: an NPC without holdable slots refuses, an NPC with
// them can be picked up, and a player refuses with or without them.
TEST_F(ItemsTest, GetTakesASmallCreatureWithHoldableSlots) {
  const ThingPtr mouse = Item("MOUSE", room, IsKey::NPC);
  mouse->Any.Set(AnyKey::Holdable, {"HAND"});
  const Seen seen = BobDoes("GET MOUSE");
  EXPECT_EQ(Done("You get the mouse."), seen.bob);
  EXPECT_EQ(Notice("Bob picks up the mouse."), seen.ann);
  EXPECT_TRUE(bob->In.contains(mouse->UID()));
}

// Follows a container and its content through GET and DROP, because the two kinds of event are
// treated differently: an Action is paused and later resumed, while a Cleanup is called off and
// begins anew.
TEST_F(ItemsTest, GetSuspendsActionAndCancelsCleanupsDropSchedulesThem) {
  const ThingPtr bag = Item("BAG", room, IsKey::Container);
  bag->Int.Set(IntKey::ActionAfter, 60 * kSecond);
  bag->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
  const ThingPtr cup = Item("CUP", bag);
  cup->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
  {
    // Schedule is called with BWL held, and the inner braces release the lock before the command
    // below is run.
    std::lock_guard lock(BWL);
    bag->Schedule(EventKey::Action);
    bag->Schedule(EventKey::Cleanup);
    cup->Schedule(EventKey::Cleanup);
  }

  BobDoes("GET BAG");
  EXPECT_FALSE(bag->Event.contains(EventKey::Action));
  // A paused Action stores the time it had left, which is above 0 here as hardly any of the 60
  // seconds has passed. The Cleanup checks below expect 0 instead, since a cancelled Cleanup keeps
  // no remainder.
  EXPECT_GT(bag->Int[IntKey::ActionDueIn], 0) << "kept its remaining time";
  EXPECT_FALSE(bag->Event.contains(EventKey::Cleanup));
  EXPECT_EQ(0, bag->Int[IntKey::CleanupDueIn]);
  // Picking up the bag must reach into it as well: the cup is never named in the command, yet its
  // Cleanup has to go, or it would vanish while being carried.
  EXPECT_FALSE(cup->Event.contains(EventKey::Cleanup));
  EXPECT_EQ(0, cup->Int[IntKey::CleanupDueIn]);

  const Seen seen = BobDoes("DROP BAG");
  EXPECT_EQ(Done("You drop the bag."), seen.bob);
  EXPECT_EQ(Notice("Bob drops a bag."), seen.ann);
  EXPECT_TRUE(room->In.contains(bag->UID()));
  EXPECT_FALSE(bob->In.contains(bag->UID()));
  EXPECT_EQ(room, bag->Ref[RefKey::Where]);
  EXPECT_FALSE(bag->As.Has(AsKey::DynamicQualifier));
  EXPECT_TRUE(bag->Event.contains(EventKey::Action));
  // The stored remainder is cleared once the Action is scheduled again, so a value above 0 marks a
  // paused event and not a running one.
  EXPECT_EQ(0, bag->Int[IntKey::ActionDueIn]) << "resumed";
  EXPECT_TRUE(bag->Event.contains(EventKey::Cleanup));
  // The cup inside stays; only what is dropped starts to vanish.
  EXPECT_FALSE(cup->Event.contains(EventKey::Cleanup));
}

// Taking a spawnable thing gives the player a new thing with its own UID, while the original moves
// from the room's In to its Out and waits there for its reset. The copy must not be spawnable
// itself, or taking it again would hand out further copies.
TEST_F(ItemsTest, SpawnableThingHandsOutACopyAndComesBackOnItsReset) {
  const ThingPtr ball = Item("BALL", room, IsKey::Spawnable);
  ball->Int.Set(IntKey::ResetAfter, 60 * kSecond);

  const Seen seen = BobDoes("GET BALL");

  ASSERT_EQ(1u, bob->In.size());
  // In maps a UID to its thing; the size check above makes sure there is a first entry to look at.
  const ThingPtr copy = bob->In.begin()->second;
  EXPECT_NE(ball, copy);
  EXPECT_NE(ball->UID(), copy->UID());
  EXPECT_FALSE(copy->HasFlag(IsKey::Spawnable));
  EXPECT_EQ("MY", copy->As[AsKey::DynamicQualifier]);
  EXPECT_EQ(bob, copy->Ref[RefKey::Where]);
  EXPECT_EQ(Done("You get the ball."), seen.bob);
  EXPECT_EQ(Notice("Bob picks up the ball."), seen.ann);
  EXPECT_FALSE(room->In.contains(ball->UID()));
  EXPECT_TRUE(room->Out.contains(ball->UID()));

  // Tests the exact edge of the delay: one nanosecond short of 60 seconds the ball is still out
  // and nobody has been told, and the last nanosecond brings it back.
  Advance(nanoseconds(60 * kSecond - 1));
  EXPECT_TRUE(room->Out.contains(ball->UID()));
  EXPECT_EQ("", Told(ann));
  Advance(nanoseconds(1));
  EXPECT_TRUE(room->In.contains(ball->UID()));
  EXPECT_FALSE(room->Out.contains(ball->UID()));
  // The reset brings back the original only; Bob's copy stays with him, so two balls now exist.
  EXPECT_TRUE(bob->In.contains(copy->UID()));
  EXPECT_EQ(Notice("You notice a ball you didn't see before."), Told(ann));
  EXPECT_EQ(Notice("You notice a ball you didn't see before."), Told(bob));
}

// Two notes with the same name, told apart by their writing, show which one a command picked. MY
// matches through the qualifier that GET sets, so the first note is really picked up and not just
// placed in Bob's inventory.
TEST_F(ItemsTest, MyNamesCarriedThingsOnly) {
  const ThingPtr carried = Item("NOTE", room);
  carried->As.Set(AsKey::Writing, "Carried.");
  BobDoes("GET NOTE");
  const ThingPtr lying = Item("NOTE", room);
  lying->As.Set(AsKey::Writing, "Lying.");

  // READ looks in the location before the actor's inventory.
  EXPECT_EQ(Done("You read the note. Lying."), BobDoes("READ NOTE").bob);
  EXPECT_EQ(Done("You read the note. Carried."), BobDoes("READ MY NOTE").bob);

  // DROP looks at what Bob carries, so it is the carried note that goes and loses its qualifier,
  // although the other one lies in the same room.
  BobDoes("DROP NOTE");
  EXPECT_FALSE(carried->As.Has(AsKey::DynamicQualifier));
  EXPECT_FALSE(lying->As.Has(AsKey::DynamicQualifier));
  // With no carried note left, MY is no longer a qualifier that matches and is refused as if it
  // were a name. Only the start of the answer is pinned down, leaving open what is said about the
  // rest of the line.
  EXPECT_THAT(BobDoes("READ MY NOTE").bob,
              StartsWith(Refused("You see no 'MY' here to read.")));
}

// The sword starts out wielded through its flag. DROP must refuse and leave it in place, REMOVE
// ends the use, and the same DROP then succeeds.
TEST_F(ItemsTest, DropWhileUsingIsRefusedUntilRemoved) {
  const ThingPtr sword = Item("SWORD", bob, IsKey::Wielding);
  sword->Any.Set(AnyKey::Wieldable, {"HAND"});

  EXPECT_EQ(Refused("You can't drop the sword while using it."),
            BobDoes("DROP SWORD").bob);
  EXPECT_TRUE(bob->In.contains(sword->UID()));
  EXPECT_EQ(Done("You stop wielding the sword."), BobDoes("REMOVE SWORD").bob);
  // The earlier calls to BobDoes have already used up what Ann heard, so this result holds the
  // drop notice alone.
  const Seen seen = BobDoes("DROP SWORD");
  EXPECT_EQ(Done("You drop the sword."), seen.bob);
  EXPECT_EQ(Notice("Bob drops a sword."), seen.ann);
  EXPECT_TRUE(room->In.contains(sword->UID()));
}

// The rows share one inventory, and the row that succeeds stands last, so the refusals before it
// are tried while Bob still has everything. Its two names give two answers and two notices, in the
// order typed.
TEST_F(ItemsTest, DropHandlesEachNamedThing) {
  Item("BALL", bob);
  Item("CUP", bob);
  const ThingPtr curse = Item("AMULET", bob);
  curse->As.Set(AsKey::VetoDrop, "The amulet clings to you.");
  Item("ROCK", room);
  const struct {
    std::string line, bob, ann;
  } cases[] = {
      {"DROP", Notice("You go to drop... something?"), ""},
      {"DROP ROCK", Refused("You do not have any 'ROCK' to drop."), ""},
      {"DROP AMULET", Refused("The amulet clings to you."), ""},
      {"DROP BALL CUP", Done("You drop the ball.") + Done("You drop the cup."),
       Notice("Bob drops a ball.") + Notice("Bob drops a cup.")},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.bob, seen.bob) << c.line;
    EXPECT_EQ(c.ann, seen.ann) << c.line;
  }
  // Of ball, cup and amulet only the vetoed amulet is left, so the refused DROP did not take it
  // away.
  EXPECT_EQ(1u, bob->In.size());
}

// Runs the same TAKE with the basket carried by Bob and with it lying in the room. Only the notice
// differs; Bob's answer and the state of the apple have to be the same in both.
TEST_F(ItemsTest, TakeTellsOthersWhereTheContainerWas) {
  const struct {
    bool carried;
    std::string notice;
  } cases[] = {
      {true, Notice("Bob takes something out of a basket they are carrying.")},
      {false, Notice("Bob takes something out of the basket.")},
  };
  for (const auto& c : cases) {
    const ThingPtr holder = c.carried ? bob : room;
    const ThingPtr basket = Item("BASKET", holder, IsKey::Container);
    const ThingPtr apple = Item("APPLE", basket);
    apple->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
    {
      std::lock_guard lock(BWL);
      // The apple begins with a pending Cleanup so that its absence after the command proves that
      // TAKE cancelled it.
      apple->Schedule(EventKey::Cleanup);
    }

    const Seen seen = BobDoes("TAKE APPLE FROM BASKET");

    EXPECT_EQ(Done("You take the apple out of the basket."), seen.bob)
        << c.carried;
    EXPECT_EQ(c.notice, seen.ann) << c.carried;
    EXPECT_TRUE(basket->In.empty()) << c.carried;
    EXPECT_TRUE(bob->In.contains(apple->UID())) << c.carried;
    EXPECT_EQ(bob, apple->Ref[RefKey::Where]) << c.carried;
    EXPECT_EQ("MY", apple->As[AsKey::DynamicQualifier]) << c.carried;
    EXPECT_FALSE(apple->Event.contains(EventKey::Cleanup)) << c.carried;
    // Both things are taken out again so that the next pass finds only its own apple and basket; a
    // second basket within reach could make the name match the wrong one.
    bob->In.erase(apple->UID());
    holder->In.erase(basket->UID());
  }
}

// ALL on its own does not stand for the contents: the first command counts as naming a basket but
// no thing, so nothing moves. ALL APPLE takes the two apples and leaves the pear.
TEST_F(ItemsTest, TakeAllFromBasketNamesTheBasketOnly) {
  const ThingPtr basket = Item("BASKET", room, IsKey::Container);
  const ThingPtr apple1 = Item("APPLE", basket);
  const ThingPtr apple2 = Item("APPLE", basket);
  const ThingPtr pear = Item("PEAR", basket);

  const Seen all = BobDoes("TAKE ALL FROM BASKET");
  EXPECT_EQ(Notice("You go to take something from the basket."), all.bob);
  EXPECT_EQ("", all.ann);
  EXPECT_EQ(3u, basket->In.size());

  const Seen apples = BobDoes("TAKE ALL APPLE FROM BASKET");
  EXPECT_EQ(Done("You take the apple out of the basket.") +
                Done("You take the apple out of the basket."),
            apples.bob);
  // Bob is answered once per apple, but Ann gets a single notice for the whole command, which does
  // not tell her what or how many were taken.
  EXPECT_EQ(Notice("Bob takes something out of the basket."), apples.ann);
  EXPECT_TRUE(bob->In.contains(apple1->UID()));
  EXPECT_TRUE(bob->In.contains(apple2->UID()));
  EXPECT_TRUE(basket->In.contains(pear->UID()));
}

// Each container or thing is set up to fail for one reason of its own, so that the text tells
// which check refused. Nothing may reach Bob's inventory in any row.
TEST_F(ItemsTest, TakeRefusesBadContainersAndThings) {
  Item("BOX", room, IsKey::Container);
  Item("PEAR", Item("BASKET", room, IsKey::Container));
  // Two sacks are needed for ALL SACK to match more than one container and so bring up the
  // one-at-a-time refusal.
  Item("SACK", room, IsKey::Container);
  Item("SACK", room, IsKey::Container);
  Item("BALL", room);
  Item("GOBLIN", room, IsKey::NPC);
  const ThingPtr chest = Item("CHEST", room, IsKey::Container);
  // A veto may sit on the container or on the thing. VetoTakeOut here blocks the chest although
  // the pear is in it, whereas VetoTake on the gem blocks that one thing in a crate that has no
  // veto.
  chest->As.Set(AsKey::VetoTakeOut, "The chest is locked.");
  Item("PEAR", chest);
  const ThingPtr crate = Item("CRATE", room, IsKey::Container);
  Item("GEM", crate)->As.Set(AsKey::VetoTake, "The gem is set fast.");
  Item("LABEL", crate, IsKey::Narrative);
  const struct {
    std::string line, told;
  } cases[] = {
      {"TAKE", Notice("You go to take something from something else...")},
      {"TAKE 1X FROM BOX", Refused("You see no '1X' to take anything from.")},
      {"TAKE APPLE FROM CUPBOARD",
       Refused("You see no 'CUPBOARD' to take anything from.")},
      {"TAKE APPLE FROM BASKET",
       Refused("The basket does not seem to contain 'APPLE'.")},
      {"TAKE PEAR FROM ALL SACK",
       Refused("You can only take things from one container at a time.")},
      {"TAKE PEAR FROM ANN",
       Refused("Ann does not want you taking anything of theirs!")},
      {"TAKE PEAR FROM GOBLIN",
       Refused("The goblin does not want you taking anything of theirs!")},
      {"TAKE PEAR FROM BALL",
       Refused("The ball is not something you can take anything from.")},
      {"TAKE BOX", Notice("You go to take something from the box.")},
      {"TAKE PEAR FROM CHEST", Refused("The chest is locked.")},
      {"TAKE GEM FROM CRATE", Refused("The gem is set fast.")},
      {"TAKE LABEL FROM CRATE",
       Refused("You can't take the label from the crate.")},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_TRUE(bob->In.empty()) << c.line;
  }
}

// Checks when a thing put away starts its own Cleanup: yes in a basket lying in the room, no in
// one Bob carries, and no in one that already has a Cleanup pending itself.
TEST_F(ItemsTest, PutTellsOthersAndLetsThingsVanishWhereNoPlayerCarries) {
  const struct {
    std::string where;  // "bob", "room", or "room, due" (its own Cleanup)
    std::string notice;
    bool cleanup;
  } cases[] = {
      {"room", Notice("Bob puts something into the basket."), true},
      {"bob", Notice("Bob puts something into a basket they are carrying."),
       false},
      {"room, due", Notice("Bob puts something into the basket."), false},
  };
  for (const auto& c : cases) {
    const ThingPtr holder = c.where == "bob" ? bob : room;
    const ThingPtr basket = Item("BASKET", holder, IsKey::Container);
    // The lock lives until the end of this block, so it is released before the command runs.
    if (c.where == "room, due") {
      basket->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
      std::lock_guard lock(BWL);
      basket->Schedule(EventKey::Cleanup);
    }
    const ThingPtr apple = Item("APPLE", bob);
    // The apple is placed in Bob's inventory directly, without GET, so the qualifier is set by
    // hand to give PUT something to clear.
    apple->As.Set(AsKey::DynamicQualifier, "MY");
    apple->Int.Set(IntKey::CleanupAfter, 60 * kSecond);

    const Seen seen = BobDoes("PUT APPLE INTO BASKET");

    EXPECT_EQ(Done("You put the apple into the basket."), seen.bob) << c.where;
    EXPECT_EQ(c.notice, seen.ann) << c.where;
    EXPECT_TRUE(basket->In.contains(apple->UID())) << c.where;
    EXPECT_FALSE(bob->In.contains(apple->UID())) << c.where;
    EXPECT_EQ(basket, apple->Ref[RefKey::Where]) << c.where;
    EXPECT_FALSE(apple->As.Has(AsKey::DynamicQualifier)) << c.where;
    EXPECT_EQ(c.cleanup, apple->Event.contains(EventKey::Cleanup)) << c.where;
    // Removing the basket is enough, as the apple went into it; the next pass then starts with no
    // BASKET or APPLE in reach.
    holder->In.erase(basket->UID());
  }
}

TEST_F(ItemsTest, PutRefusesToNestDeeperThanAFileMayHold) {
  // The basket lies in the room: two levels. A bag of bags with one level
  // to spare fits; one level more does not.
  for (int levels : {kMaxNesting - 2, kMaxNesting - 1}) {
    const ThingPtr basket = Item("BASKET", room, IsKey::Container);
    ThingPtr inner = Item("BAG", bob, IsKey::Container);
    const ThingPtr bag = inner;
    // Counting starts at 1 because the bag itself is the first level: for 3 levels the loop adds
    // two pouches, each inside the one before.
    for (int i = 1; i < levels; ++i) inner = Item("POUCH", inner);
    ASSERT_EQ(levels, Levels(*bag));

    const Seen seen = BobDoes("PUT BAG INTO BASKET");

    // The 2 stands for the room and the basket. With kMaxNesting - 2 levels the sum is exactly the
    // limit and still fits; with kMaxNesting - 1 it is one over and must be refused.
    const bool fits = levels + 2 <= kMaxNesting;
    EXPECT_EQ(fits ? Done("You put the bag into the basket.")
                   : Refused("You can't fit the bag into the basket."),
              seen.bob)
        << levels;
    EXPECT_EQ(fits, basket->In.contains(bag->UID())) << levels;
    EXPECT_EQ(!fits, bob->In.contains(bag->UID())) << levels;
    // Clears the scene for the next pass, which uses the same names. The bag is in Bob's inventory
    // only if it was refused; if it went into the basket, erasing it here finds nothing and does
    // no harm.
    std::lock_guard lock(BWL);
    room->In.erase(basket->UID());
    bob->In.erase(bag->UID());
    basket->Free();
    bag->Free();
  }
}

// As with TAKE, each row fails for its own reason. VetoPut on the amulet speaks for the thing
// being put, VetoPutIn on the box for the container.
TEST_F(ItemsTest, PutRefusesBadContainersAndThings) {
  Item("BASKET", bob, IsKey::Container);
  Item("APPLE", bob);
  Item("TORCH", bob, IsKey::Holding);
  Item("MOUSE", bob, IsKey::NPC);
  Item("AMULET", bob)->As.Set(AsKey::VetoPut, "The amulet will not go in.");
  Item("BOX", room, IsKey::Container)
      ->As.Set(AsKey::VetoPutIn, "The box is nailed shut.");
  Item("SACK", room, IsKey::Container);
  Item("SACK", room, IsKey::Container);
  Item("GOBLIN", room, IsKey::NPC);
  Item("PEAR", room);
  const struct {
    std::string line, told;
  } cases[] = {
      {"PUT", Notice("You go to put something into something else...")},
      {"PUT BASKET INTO BASKET",
       Notice("It might be interesting to put the basket inside itself, but "
              "probably paradoxical as well.")},
      {"PUT APPLE INTO ANN", Notice("Taxidermist are we?")},
      {"PUT APPLE INTO GOBLIN", Notice("Taxidermist are we?")},
      {"PUT APPLE",
       Refused("The apple is not something you can put anything into.")},
      {"PUT BASKET", Refused("You go to put something into the basket.")},
      {"PUT APPLE INTO CUPBOARD",
       Refused("You see no 'CUPBOARD' to put anything into.")},
      {"PUT APPLE INTO ALL SACK",
       Refused("You can only put things into one container at a time.")},
      {"PUT APPLE INTO BOX", Refused("The box is nailed shut.")},
      {"PUT PEAR INTO BASKET",
       Refused("You have no 'PEAR' to put into the basket.")},
      {"PUT MOUSE INTO BASKET",
       Refused("The mouse does not want to be put into the basket.")},
      {"PUT AMULET INTO BASKET", Refused("The amulet will not go in.")},
      {"PUT TORCH INTO BASKET",
       Refused("You can't put the torch anywhere while using it.")},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    // Basket, apple, torch, mouse and amulet: a refused PUT must leave all five directly with Bob.
    EXPECT_EQ(5u, bob->In.size()) << c.line;
  }
}

// The note lies in the room and the scroll is carried, so the two successes cover both places READ
// looks in. Ann learns that something was read but not what it says, and hears nothing of a
// refusal.
TEST_F(ItemsTest, ReadShowsTheWritingUnlessThereIsNoneOrAVeto) {
  Item("NOTE", room)->As.Set(AsKey::Writing, "Beware!");
  Item("SCROLL", bob)->As.Set(AsKey::Writing, "Turn back.");
  // With nothing written the veto never comes into it.
  Item("PAGE", room)->As.Set(AsKey::VetoRead, "The page is too faded.");
  const ThingPtr letter = Item("LETTER", room);
  letter->As.Set(AsKey::Writing, "Dear Ann,");
  letter->As.Set(AsKey::VetoRead, "The letter is sealed.");
  const struct {
    std::string line, bob, ann;
  } cases[] = {
      {"READ", Notice("You go to read something..."), ""},
      {"READ NOTE", Done("You read the note. Beware!"),
       Notice("Bob reads a note.")},
      {"READ SCROLL", Done("You read the scroll. Turn back."),
       Notice("Bob reads a scroll.")},
      {"READ PAGE", Refused("There is nothing on the page to read."), ""},
      {"READ LETTER", Refused("The letter is sealed."), ""},
      {"READ SIGN", Refused("You see no 'SIGN' here to read."), ""},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.bob, seen.bob) << c.line;
    EXPECT_EQ(c.ann, seen.ann) << c.line;
  }
}

// JUNK has two outcomes. A copy with no way back is freed, while a thing that has an Origin and a
// reset delay is sent to its Origin's Out to return later.
TEST_F(ItemsTest, JunkDestroysASpawnedCopyAndSendsBackWhatHasAnOrigin) {
  const ThingPtr ball = Item("BALL", room, IsKey::Spawnable);
  ball->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  BobDoes("GET BALL");
  ASSERT_EQ(1u, bob->In.size());
  const ThingPtr copy = bob->In.begin()->second;

  const Seen seen = BobDoes("JUNK BALL");
  EXPECT_EQ(Done("You junk the ball."), seen.bob);
  EXPECT_EQ(Notice("Bob junks a ball."), seen.ann);
  EXPECT_TRUE(copy->HasFlag(IsKey::Freed));
  EXPECT_TRUE(bob->In.empty());
  // Junking the copy must not touch the original, whose reset is still to come.
  EXPECT_TRUE(room->Out.contains(ball->UID())) << "still waits to reset";

  const ThingPtr cup = Item("CUP", bob);
  cup->As.Set(AsKey::DynamicQualifier, "MY");
  // The cup is given by hand what decides its fate: an Origin to go back to and a ResetAfter, so
  // it must come out unfreed, with a Reset pending and without MY.
  cup->Ref.Set(RefKey::Origin, room);
  cup->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  BobDoes("JUNK CUP");
  EXPECT_FALSE(cup->HasFlag(IsKey::Freed));
  EXPECT_TRUE(room->Out.contains(cup->UID()));
  EXPECT_EQ(room, cup->Ref[RefKey::Where]);
  EXPECT_TRUE(cup->Event.contains(EventKey::Reset));
  EXPECT_FALSE(cup->As.Has(AsKey::DynamicQualifier));
}

// The counts prove that nothing was destroyed or moved: torch and amulet stay with Bob, and the
// rock in the room is not within reach of JUNK.
TEST_F(ItemsTest, JunkRefusesWhatItMayNotDestroy) {
  Item("TORCH", bob, IsKey::Holding);
  Item("AMULET", bob)->As.Set(AsKey::VetoJunk, "The amulet resists.");
  Item("ROCK", room);
  const struct {
    std::string line, told;
  } cases[] = {
      {"JUNK", Notice("Now what did you want to go and junk?")},
      {"JUNK ROCK", Refused("You have no 'ROCK' to junk.")},
      {"JUNK AMULET", Refused("The amulet resists.")},
      {"JUNK TORCH", Refused("You can't junk the torch while using it.")},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_EQ(2u, bob->In.size()) << c.line;
    EXPECT_EQ(1u, room->In.size()) << c.line;
  }
}

// Bob and Ann together reach the crowd size of 2, so notices to the room are held back while the
// actor's own answers still come. The rows depend on their order: the ball must be taken before it
// can be dropped.
TEST_F(ItemsTest, CrowdedLocationHearsNothingButTheActorIsStillAnswered) {
  cfg.crowdSize = 2;
  const ThingPtr ball = Item("BALL", room);
  ball->As.Set(AsKey::Writing, "Made in Tarnvel.");
  const struct {
    std::string line, told;
  } cases[] = {
      {"GET BALL", Done("You get the ball.")},
      {"READ BALL", Done("You read the ball. Made in Tarnvel.")},
      {"DROP BALL", Done("You drop the ball.")},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
  }
}

// A hall whose door east leads to a yard: Bob and Ann in the hall, Cat in
// the yard.
class DoorTest : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    yard = Location("a yard");
    room->Ref.Set(RefKey::East, yard);
    yard->Ref.Set(RefKey::West, room);
    cat = Player("Cat", yard);
    door = Item("DOOR", room, IsKey::Narrative);
    // The same door is entered in the In of both locations, not a second one like it, so a change
    // made from one side is at once the state seen from the other.
    Add(yard->In, door);
    door->As.Set(AsKey::Blocker, "E");
    door->As.Set(AsKey::TriggerType, "BLOCKER");
    door->Int.Set(IntKey::TriggerAfter, 60 * kSecond);
  }

  ThingPtr yard, cat, door;
};

// A trigger is expected only when the command takes the door away from its resting state. Opening
// a door that rests closed or closing one that rests open schedules it; bringing the door back to
// rest leaves none pending.
TEST_F(DoorTest, OpenAndCloseAreSeenFromBothSidesAndDriveTheTrigger) {
  const struct {
    bool restsOpen, openBefore, fromYard;
    std::string line;
    std::string actor, beside, beyond;
    bool trigger;
  } cases[] = {
      {false, false, false, "OPEN DOOR", Done("You open the door."),
       Notice("Bob opens the door."), Notice("The door opens."), true},
      {false, true, false, "CLOSE DOOR", Done("You close the door."),
       Notice("Bob closes the door."), Notice("The door closes."), false},
      {true, false, false, "OPEN DOOR", Done("You open the door."),
       Notice("Bob opens the door."), Notice("The door opens."), false},
      {true, true, false, "CLOSE DOOR", Done("You close the door."),
       Notice("Bob closes the door."), Notice("The door closes."), true},
      {false, false, true, "OPEN DOOR", Done("You open the door."), "",
       Notice("The door opens."), true},
  };
  for (const auto& c : cases) {
    const std::string name = c.line + (c.restsOpen ? ", rests open" : "") +
                             (c.fromYard ? ", from the yard" : "");
    {
      std::lock_guard lock(BWL);
      // A trigger left over from the previous pass would make the check on pending events below
      // pass or fail for the wrong reason.
      door->Cancel(EventKey::Trigger);
    }
    // Assigning the whole flag set drops Open and Open_ from the previous pass; the two lines
    // below then set only what this row asks for.
    door->Is = IsKey::Narrative;
    if (c.restsOpen) door->SetFlag(IsKey::Open_);
    if (c.openBefore) door->SetFlag(IsKey::Open);
    const ThingPtr actor = c.fromYard ? cat : bob;
    const ThingPtr beyond = c.fromYard ? ann : cat;

    const std::string toActor = Run(actor, c.line);

    EXPECT_EQ(c.actor, toActor) << name;
    // Cat is alone in the yard, so when she acts nobody stands beside her, and Ann in the hall is
    // the one beyond the door.
    if (!c.fromYard) {
      EXPECT_EQ(c.beside, Told(ann)) << name;
    }
    EXPECT_EQ(c.beyond, Told(beyond)) << name;
    EXPECT_EQ(c.line == "OPEN DOOR", door->HasFlag(IsKey::Open)) << name;
    EXPECT_EQ(c.trigger, door->Event.contains(EventKey::Trigger)) << name;
    // Uses up what reached Bob when he was not the actor, so that it is not left over for a
    // following pass.
    Told(bob);
  }
}

// Opening the door starts its 60 second trigger, and when that runs out the door closes as its own
// actor. Bob, who opened it, is then told the same as everyone else.
TEST_F(DoorTest, DoorClosesItselfWhenItsTriggerFires) {
  EXPECT_EQ(Done("You open the door."), Run(bob, "OPEN DOOR"));
  EXPECT_EQ(Notice("Bob opens the door."), Told(ann));
  EXPECT_EQ(Notice("The door opens."), Told(cat));

  Advance(nanoseconds(60 * kSecond - 1));
  EXPECT_TRUE(door->HasFlag(IsKey::Open));
  Advance(nanoseconds(1));
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
  // The door closed itself: nobody is told "You close".
  EXPECT_EQ(Notice("The door closes."), Told(bob));
  EXPECT_EQ(Notice("The door closes."), Told(ann));
  EXPECT_EQ(Notice("The door closes."), Told(cat));
  // Closing brings this door back to rest, so no further trigger may be pending, or it would go on
  // acting by itself.
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
}

TEST_F(DoorTest, OpeningAgainBeforeTheTriggerRestartsIt) {
  Run(bob, "OPEN DOOR");
  ASSERT_TRUE(door->Event.contains(EventKey::Trigger));
  // A copy is kept because closing the door removes the entry, and the second opening must be
  // shown to have made a new event.
  const auto first = door->Event.at(EventKey::Trigger);
  Advance(nanoseconds(20 * kSecond));
  Run(bob, "CLOSE DOOR");
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
  Run(bob, "OPEN DOOR");
  ASSERT_TRUE(door->Event.contains(EventKey::Trigger));
  EXPECT_NE(first, door->Event.at(EventKey::Trigger));
  EXPECT_EQ(nanoseconds(60 * kSecond), TimeLeft(door, EventKey::Trigger))
      << "waits the whole delay again";

  // The first opening's minute passes with the door still open.
  Advance(nanoseconds(40 * kSecond));
  EXPECT_TRUE(door->HasFlag(IsKey::Open));
  Advance(nanoseconds(20 * kSecond));
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
}

// The chest has no Blocker and so cannot be opened, the gate starts open and the hatch is vetoed.
// After each row the door and hatch must still be closed, the gate still open, and neither Ann nor
// Cat may have heard anything.
TEST_F(DoorTest, RefusalsChangeNoDoor) {
  Item("CHEST", room, IsKey::Container);
  const ThingPtr gate = Item("GATE", room, IsKey::Narrative | IsKey::Open);
  gate->As.Set(AsKey::Blocker, "N");
  const ThingPtr hatch = Item("HATCH", room, IsKey::Narrative);
  hatch->As.Set(AsKey::Blocker, "D");
  hatch->As.Set(AsKey::VetoOpen, "The hatch is bolted.");
  const struct {
    std::string line, told;
  } cases[] = {
      {"OPEN", Notice("You go to open something...")},
      {"CLOSE", Notice("You go to close something...")},
      {"OPEN WINDOW", Refused("You see no 'WINDOW' to open.")},
      {"CLOSE WINDOW", Refused("You see no 'WINDOW' to close.")},
      {"OPEN CHEST", Refused("The chest is not something you can open.")},
      {"CLOSE CHEST", Refused("The chest is not something you can close.")},
      {"CLOSE DOOR", Refused("The door is already closed.")},
      {"OPEN GATE", Refused("The gate is already open.")},
      {"OPEN HATCH", Refused("The hatch is bolted.")},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_EQ("", Told(cat)) << c.line;
    EXPECT_FALSE(door->HasFlag(IsKey::Open)) << c.line;
    EXPECT_TRUE(gate->HasFlag(IsKey::Open)) << c.line;
    EXPECT_FALSE(hatch->HasFlag(IsKey::Open)) << c.line;
  }
}

// The door is run as the actor on itself, named by its UID. Its vetoes would refuse a player, but
// must not keep it from its own opening and closing, on which a trigger depends.
TEST_F(DoorTest, ADoorIgnoresItsOwnVetoes) {
  door->As.Set(AsKey::VetoOpen, "It is stuck.");
  door->As.Set(AsKey::VetoClose, "It is stuck.");
  RunScripted(door, "OPEN " + door->UID());
  EXPECT_TRUE(door->HasFlag(IsKey::Open));
  EXPECT_EQ(Notice("The door opens."), Told(ann));
  EXPECT_EQ(Notice("The door opens."), Told(cat));
  RunScripted(door, "CLOSE " + door->UID());
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
  EXPECT_EQ(Notice("The door closes."), Told(ann));
}

// Each side of the door is judged by its own number of players. The hall has two and stays silent,
// while Cat alone in the yard is still told.
TEST_F(DoorTest, CrowdedSideIsNotTold) {
  cfg.crowdSize = 2;
  EXPECT_EQ(Done("You open the door."), Run(bob, "OPEN DOOR"));
  EXPECT_EQ("", Told(ann));
  EXPECT_EQ(Notice("The door opens."), Told(cat));

  // Dan brings the yard to two players, so closing the door is no longer announced there either.
  Player("Dan", yard);
  EXPECT_EQ(Done("You close the door."), Run(bob, "CLOSE DOOR"));
  EXPECT_EQ("", Told(cat));
}

}  // namespace
}  // namespace tarnvel::core
