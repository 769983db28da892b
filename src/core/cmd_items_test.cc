#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/nesting.h"
#include "core/test_commands.h"

namespace tarnvel::core {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing::G;
using testing::R;
using testing::Y;

class ItemsTest : public testing::BobAndAnnTest {
 protected:
  // A thing in holder with the flag set.
  ThingPtr Item(const ThingPtr& holder, std::string_view noun,
                IsKey is = IsKey::None) {
    ThingPtr t = CommandTest::Item(holder, noun);
    t->SetFlag(is);
    return t;
  }

  // What bob sees and what ann, beside him, sees of one command.
  struct Seen {
    std::string bob, ann;
  };
  Seen BobDoes(std::string_view line) {
    Run(bob, line);
    return {Told(bob), Told(ann)};
  }
};

TEST_F(ItemsTest, GetAllBallTakesEveryBallButTheVetoedOne) {
  const ThingPtr stuck = Item(room, "BALL");
  stuck->As.Set(AsKey::VetoGet, "The ball is stuck fast.");
  Item(room, "BALL");
  Item(room, "BALL");
  std::string toBob, toRoom;
  for (const ThingPtr& b : Sort(room->In)) {
    if (b == stuck) {
      toBob += R + "The ball is stuck fast.";
    } else {
      toBob += G + "You get the ball.";
      toRoom += Y + "Bob picks up the ball.";
    }
  }
  const std::vector<ThingPtr> balls = Sort(room->In);

  const Seen seen = BobDoes("GET ALL BALL");

  EXPECT_EQ(toBob, seen.bob);
  EXPECT_EQ(toRoom, seen.ann);
  for (const ThingPtr& b : balls) {
    const bool taken = b != stuck;
    EXPECT_EQ(taken, bob->In.contains(b->UID())) << b->UID();
    EXPECT_EQ(!taken, room->In.contains(b->UID())) << b->UID();
    EXPECT_EQ(taken ? bob : room, b->Ref[RefKey::Where]) << b->UID();
    EXPECT_EQ(taken ? "MY" : "", b->As[AsKey::DynamicQualifier]) << b->UID();
  }
}

TEST_F(ItemsTest, GetRefusesWhatCannotBeTaken) {
  Item(room, "FOUNTAIN", IsKey::Narrative);
  Item(room, "GOBLIN", IsKey::NPC);
  const ThingPtr statue = Item(room, "STATUE", IsKey::Narrative);
  statue->As.Set(AsKey::VetoGet, "The statue is far too heavy.");
  // A player stays where it is even when it has slots to be held by.
  const ThingPtr dan = Player(room, "Dan");
  dan->Any.Set(AnyKey::Holdable, {"HAND"});
  const struct {
    std::string line, told;
  } cases[] = {
      {"GET", Y + "You go to get... something?"},
      {"GET SELF", Y + "Trying to pick youreself up by your bootlaces?"},
      {"GET ANN", R + "Ann does not want to be taken!"},
      {"GET DAN", R + "Dan does not want to be taken!"},
      {"GET FOUNTAIN", R + "You cannot take the fountain."},
      {"GET GOBLIN", R + "The goblin does not want to be taken!"},
      {"GET STATUE", R + "The statue is far too heavy."},
      {"GET SWORD", R + "You see no 'SWORD' to get."},
  };
  const size_t inRoom = room->In.size();
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_EQ(inRoom, room->In.size()) << c.line;
    EXPECT_EQ(3u, room->Who.size()) << c.line;
    EXPECT_TRUE(bob->In.empty()) << c.line;
  }
}

TEST_F(ItemsTest, GetTakesASmallCreatureWithHoldableSlots) {
  const ThingPtr mouse = Item(room, "MOUSE", IsKey::NPC);
  mouse->Any.Set(AnyKey::Holdable, {"HAND"});
  const Seen seen = BobDoes("GET MOUSE");
  EXPECT_EQ(G + "You get the mouse.", seen.bob);
  EXPECT_EQ(Y + "Bob picks up the mouse.", seen.ann);
  EXPECT_TRUE(bob->In.contains(mouse->UID()));
}

TEST_F(ItemsTest, GetSuspendsActionAndCancelsCleanupsDropSchedulesThem) {
  const ThingPtr bag = Item(room, "BAG", IsKey::Container);
  bag->Int.Set(IntKey::ActionAfter, 60 * kSecond);
  bag->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
  const ThingPtr cup = Item(bag, "CUP");
  cup->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
  {
    std::lock_guard lock(BWL);
    bag->Schedule(EventKey::Action);
    bag->Schedule(EventKey::Cleanup);
    cup->Schedule(EventKey::Cleanup);
  }

  BobDoes("GET BAG");
  EXPECT_FALSE(bag->Event.contains(EventKey::Action));
  EXPECT_GT(bag->Int[IntKey::ActionDueIn], 0) << "kept its remaining time";
  EXPECT_FALSE(bag->Event.contains(EventKey::Cleanup));
  EXPECT_EQ(0, bag->Int[IntKey::CleanupDueIn]);
  EXPECT_FALSE(cup->Event.contains(EventKey::Cleanup));
  EXPECT_EQ(0, cup->Int[IntKey::CleanupDueIn]);

  const Seen seen = BobDoes("DROP BAG");
  EXPECT_EQ(G + "You drop the bag.", seen.bob);
  EXPECT_EQ(Y + "Bob drops a bag.", seen.ann);
  EXPECT_TRUE(room->In.contains(bag->UID()));
  EXPECT_FALSE(bob->In.contains(bag->UID()));
  EXPECT_EQ(room, bag->Ref[RefKey::Where]);
  EXPECT_FALSE(bag->As.Has(AsKey::DynamicQualifier));
  EXPECT_TRUE(bag->Event.contains(EventKey::Action));
  EXPECT_EQ(0, bag->Int[IntKey::ActionDueIn]) << "resumed";
  EXPECT_TRUE(bag->Event.contains(EventKey::Cleanup));
  // The cup inside stays; only what is dropped starts to vanish.
  EXPECT_FALSE(cup->Event.contains(EventKey::Cleanup));
}

TEST_F(ItemsTest, SpawnableThingHandsOutACopyAndComesBackOnItsReset) {
  DriveTimers();
  const ThingPtr ball = Item(room, "BALL", IsKey::Spawnable);
  ball->Int.Set(IntKey::ResetAfter, 5 * kMilli);

  const Seen seen = BobDoes("GET BALL");

  ASSERT_EQ(1u, bob->In.size());
  const ThingPtr copy = bob->In.begin()->second;
  EXPECT_NE(ball, copy);
  EXPECT_NE(ball->UID(), copy->UID());
  EXPECT_FALSE(copy->HasFlag(IsKey::Spawnable));
  EXPECT_EQ("MY", copy->As[AsKey::DynamicQualifier]);
  EXPECT_EQ(bob, copy->Ref[RefKey::Where]);
  EXPECT_EQ(G + "You get the ball.", seen.bob);
  EXPECT_EQ(Y + "Bob picks up the ball.", seen.ann);
  EXPECT_FALSE(room->In.contains(ball->UID()));
  EXPECT_TRUE(room->Out.contains(ball->UID()));

  EXPECT_TRUE(RunUntil([&] { return room->In.contains(ball->UID()); }));
  EXPECT_FALSE(room->Out.contains(ball->UID()));
  EXPECT_TRUE(bob->In.contains(copy->UID()));
  EXPECT_EQ(Y + "You notice a ball you didn't see before.", Told(ann));
  EXPECT_EQ(Y + "You notice a ball you didn't see before.", Told(bob));
}

TEST_F(ItemsTest, MyNamesCarriedThingsOnly) {
  const ThingPtr carried = Item(room, "NOTE");
  carried->As.Set(AsKey::Writing, "Carried.");
  BobDoes("GET NOTE");
  const ThingPtr lying = Item(room, "NOTE");
  lying->As.Set(AsKey::Writing, "Lying.");

  // READ looks in the location before the actor's inventory.
  EXPECT_EQ(G + "You read the note. Lying.", BobDoes("READ NOTE").bob);
  EXPECT_EQ(G + "You read the note. Carried.", BobDoes("READ MY NOTE").bob);

  BobDoes("DROP NOTE");
  EXPECT_FALSE(carried->As.Has(AsKey::DynamicQualifier));
  EXPECT_FALSE(lying->As.Has(AsKey::DynamicQualifier));
  EXPECT_THAT(BobDoes("READ MY NOTE").bob,
              StartsWith(R + "You see no 'MY' here to read."));
}

TEST_F(ItemsTest, DropWhileUsingIsRefusedUntilRemoved) {
  const ThingPtr sword = Item(bob, "SWORD", IsKey::Wielding);
  sword->Any.Set(AnyKey::Wieldable, {"HAND"});

  EXPECT_EQ(R + "You can't drop the sword while using it.",
            BobDoes("DROP SWORD").bob);
  EXPECT_TRUE(bob->In.contains(sword->UID()));
  EXPECT_EQ(G + "You stop wielding the sword.", BobDoes("REMOVE SWORD").bob);
  const Seen seen = BobDoes("DROP SWORD");
  EXPECT_EQ(G + "You drop the sword.", seen.bob);
  EXPECT_EQ(Y + "Bob drops a sword.", seen.ann);
  EXPECT_TRUE(room->In.contains(sword->UID()));
}

TEST_F(ItemsTest, DropHandlesEachNamedThing) {
  Item(bob, "BALL");
  Item(bob, "CUP");
  const ThingPtr curse = Item(bob, "AMULET");
  curse->As.Set(AsKey::VetoDrop, "The amulet clings to you.");
  Item(room, "ROCK");
  const struct {
    std::string line, bob, ann;
  } cases[] = {
      {"DROP", Y + "You go to drop... something?", ""},
      {"DROP ROCK", R + "You do not have any 'ROCK' to drop.", ""},
      {"DROP AMULET", R + "The amulet clings to you.", ""},
      {"DROP BALL CUP", G + "You drop the ball." + G + "You drop the cup.",
       Y + "Bob drops a ball." + Y + "Bob drops a cup."},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.bob, seen.bob) << c.line;
    EXPECT_EQ(c.ann, seen.ann) << c.line;
  }
  EXPECT_EQ(1u, bob->In.size());
}

TEST_F(ItemsTest, TakeTellsOthersWhereTheContainerWas) {
  const struct {
    bool carried;
    std::string notice;
  } cases[] = {
      {true, Y + "Bob takes something out of a basket they are carrying."},
      {false, Y + "Bob takes something out of the basket."},
  };
  for (const auto& c : cases) {
    const ThingPtr holder = c.carried ? bob : room;
    const ThingPtr basket = Item(holder, "BASKET", IsKey::Container);
    const ThingPtr apple = Item(basket, "APPLE");
    apple->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
    {
      std::lock_guard lock(BWL);
      apple->Schedule(EventKey::Cleanup);
    }

    const Seen seen = BobDoes("TAKE APPLE FROM BASKET");

    EXPECT_EQ(G + "You take the apple out of the basket.", seen.bob)
        << c.carried;
    EXPECT_EQ(c.notice, seen.ann) << c.carried;
    EXPECT_TRUE(basket->In.empty()) << c.carried;
    EXPECT_TRUE(bob->In.contains(apple->UID())) << c.carried;
    EXPECT_EQ(bob, apple->Ref[RefKey::Where]) << c.carried;
    EXPECT_EQ("MY", apple->As[AsKey::DynamicQualifier]) << c.carried;
    EXPECT_FALSE(apple->Event.contains(EventKey::Cleanup)) << c.carried;
    bob->In.erase(apple->UID());
    holder->In.erase(basket->UID());
  }
}

TEST_F(ItemsTest, TakeAllFromBasketNamesTheBasketOnly) {
  const ThingPtr basket = Item(room, "BASKET", IsKey::Container);
  const ThingPtr apple1 = Item(basket, "APPLE");
  const ThingPtr apple2 = Item(basket, "APPLE");
  const ThingPtr pear = Item(basket, "PEAR");

  const Seen all = BobDoes("TAKE ALL FROM BASKET");
  EXPECT_EQ(Y + "You go to take something from the basket.", all.bob);
  EXPECT_EQ("", all.ann);
  EXPECT_EQ(3u, basket->In.size());

  const Seen apples = BobDoes("TAKE ALL APPLE FROM BASKET");
  EXPECT_EQ(G + "You take the apple out of the basket." + G +
                "You take the apple out of the basket.",
            apples.bob);
  EXPECT_EQ(Y + "Bob takes something out of the basket.", apples.ann);
  EXPECT_TRUE(bob->In.contains(apple1->UID()));
  EXPECT_TRUE(bob->In.contains(apple2->UID()));
  EXPECT_TRUE(basket->In.contains(pear->UID()));
}

TEST_F(ItemsTest, TakeRefusesBadContainersAndThings) {
  Item(room, "BOX", IsKey::Container);
  Item(Item(room, "BASKET", IsKey::Container), "PEAR");
  Item(room, "SACK", IsKey::Container);
  Item(room, "SACK", IsKey::Container);
  Item(room, "BALL");
  Item(room, "GOBLIN", IsKey::NPC);
  const ThingPtr chest = Item(room, "CHEST", IsKey::Container);
  chest->As.Set(AsKey::VetoTakeOut, "The chest is locked.");
  Item(chest, "PEAR");
  const ThingPtr crate = Item(room, "CRATE", IsKey::Container);
  Item(crate, "GEM")->As.Set(AsKey::VetoTake, "The gem is set fast.");
  Item(crate, "LABEL", IsKey::Narrative);
  const struct {
    std::string line, told;
  } cases[] = {
      {"TAKE", Y + "You go to take something from something else..."},
      {"TAKE 1X FROM BOX", R + "You see no '1X' to take anything from."},
      {"TAKE APPLE FROM CUPBOARD",
       R + "You see no 'CUPBOARD' to take anything from."},
      {"TAKE APPLE FROM BASKET",
       R + "The basket does not seem to contain 'APPLE'."},
      {"TAKE PEAR FROM ALL SACK",
       R + "You can only take things from one container at a time."},
      {"TAKE PEAR FROM ANN",
       R + "Ann does not want you taking anything of theirs!"},
      {"TAKE PEAR FROM GOBLIN",
       R + "The goblin does not want you taking anything of theirs!"},
      {"TAKE PEAR FROM BALL",
       R + "The ball is not something you can take anything from."},
      {"TAKE BOX", Y + "You go to take something from the box."},
      {"TAKE PEAR FROM CHEST", R + "The chest is locked."},
      {"TAKE GEM FROM CRATE", R + "The gem is set fast."},
      {"TAKE LABEL FROM CRATE", R + "You can't take the label from the crate."},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_TRUE(bob->In.empty()) << c.line;
  }
}

TEST_F(ItemsTest, PutTellsOthersAndLetsThingsVanishWhereNoPlayerCarries) {
  const struct {
    std::string where;  // "bob", "room", or "room, due" (its own Cleanup)
    std::string notice;
    bool cleanup;
  } cases[] = {
      {"room", Y + "Bob puts something into the basket.", true},
      {"bob", Y + "Bob puts something into a basket they are carrying.", false},
      {"room, due", Y + "Bob puts something into the basket.", false},
  };
  for (const auto& c : cases) {
    const ThingPtr holder = c.where == "bob" ? bob : room;
    const ThingPtr basket = Item(holder, "BASKET", IsKey::Container);
    if (c.where == "room, due") {
      basket->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
      std::lock_guard lock(BWL);
      basket->Schedule(EventKey::Cleanup);
    }
    const ThingPtr apple = Item(bob, "APPLE");
    apple->As.Set(AsKey::DynamicQualifier, "MY");
    apple->Int.Set(IntKey::CleanupAfter, 60 * kSecond);

    const Seen seen = BobDoes("PUT APPLE INTO BASKET");

    EXPECT_EQ(G + "You put the apple into the basket.", seen.bob) << c.where;
    EXPECT_EQ(c.notice, seen.ann) << c.where;
    EXPECT_TRUE(basket->In.contains(apple->UID())) << c.where;
    EXPECT_FALSE(bob->In.contains(apple->UID())) << c.where;
    EXPECT_EQ(basket, apple->Ref[RefKey::Where]) << c.where;
    EXPECT_FALSE(apple->As.Has(AsKey::DynamicQualifier)) << c.where;
    EXPECT_EQ(c.cleanup, apple->Event.contains(EventKey::Cleanup)) << c.where;
    holder->In.erase(basket->UID());
  }
}

TEST_F(ItemsTest, PutRefusesToNestDeeperThanAFileMayHold) {
  // The basket lies in the room: two levels. A bag of bags with one level
  // to spare fits; one level more does not.
  for (int levels : {kMaxNesting - 2, kMaxNesting - 1}) {
    const ThingPtr basket = Item(room, "BASKET", IsKey::Container);
    ThingPtr inner = Item(bob, "BAG", IsKey::Container);
    const ThingPtr bag = inner;
    for (int i = 1; i < levels; ++i) inner = Item(inner, "POUCH");
    ASSERT_EQ(levels, Levels(*bag));

    const Seen seen = BobDoes("PUT BAG INTO BASKET");

    const bool fits = levels + 2 <= kMaxNesting;
    EXPECT_EQ(fits ? G + "You put the bag into the basket."
                   : R + "You can't fit the bag into the basket.",
              seen.bob)
        << levels;
    EXPECT_EQ(fits, basket->In.contains(bag->UID())) << levels;
    EXPECT_EQ(!fits, bob->In.contains(bag->UID())) << levels;
    std::lock_guard lock(BWL);
    room->In.erase(basket->UID());
    bob->In.erase(bag->UID());
    basket->Free();
    bag->Free();
  }
}

TEST_F(ItemsTest, PutRefusesBadContainersAndThings) {
  Item(bob, "BASKET", IsKey::Container);
  Item(bob, "APPLE");
  Item(bob, "TORCH", IsKey::Holding);
  Item(bob, "MOUSE", IsKey::NPC);
  Item(bob, "AMULET")->As.Set(AsKey::VetoPut, "The amulet will not go in.");
  Item(room, "BOX", IsKey::Container)
      ->As.Set(AsKey::VetoPutIn, "The box is nailed shut.");
  Item(room, "SACK", IsKey::Container);
  Item(room, "SACK", IsKey::Container);
  Item(room, "GOBLIN", IsKey::NPC);
  Item(room, "PEAR");
  const struct {
    std::string line, told;
  } cases[] = {
      {"PUT", Y + "You go to put something into something else..."},
      {"PUT BASKET INTO BASKET",
       Y + "It might be interesting to put the basket inside itself, but "
           "probably paradoxical as well."},
      {"PUT APPLE INTO ANN", Y + "Taxidermist are we?"},
      {"PUT APPLE INTO GOBLIN", Y + "Taxidermist are we?"},
      {"PUT APPLE",
       R + "The apple is not something you can put anything into."},
      {"PUT BASKET", R + "You go to put something into the basket."},
      {"PUT APPLE INTO CUPBOARD",
       R + "You see no 'CUPBOARD' to put anything into."},
      {"PUT APPLE INTO ALL SACK",
       R + "You can only put things into one container at a time."},
      {"PUT APPLE INTO BOX", R + "The box is nailed shut."},
      {"PUT PEAR INTO BASKET",
       R + "You have no 'PEAR' to put into the basket."},
      {"PUT MOUSE INTO BASKET",
       R + "The mouse does not want to be put into the basket."},
      {"PUT AMULET INTO BASKET", R + "The amulet will not go in."},
      {"PUT TORCH INTO BASKET",
       R + "You can't put the torch anywhere while using it."},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_EQ(5u, bob->In.size()) << c.line;
  }
}

TEST_F(ItemsTest, ReadShowsTheWritingUnlessThereIsNoneOrAVeto) {
  Item(room, "NOTE")->As.Set(AsKey::Writing, "Beware!");
  Item(bob, "SCROLL")->As.Set(AsKey::Writing, "Turn back.");
  // With nothing written the veto never comes into it.
  Item(room, "PAGE")->As.Set(AsKey::VetoRead, "The page is too faded.");
  const ThingPtr letter = Item(room, "LETTER");
  letter->As.Set(AsKey::Writing, "Dear Ann,");
  letter->As.Set(AsKey::VetoRead, "The letter is sealed.");
  const struct {
    std::string line, bob, ann;
  } cases[] = {
      {"READ", Y + "You go to read something...", ""},
      {"READ NOTE", G + "You read the note. Beware!", Y + "Bob reads a note."},
      {"READ SCROLL", G + "You read the scroll. Turn back.",
       Y + "Bob reads a scroll."},
      {"READ PAGE", R + "There is nothing on the page to read.", ""},
      {"READ LETTER", R + "The letter is sealed.", ""},
      {"READ SIGN", R + "You see no 'SIGN' here to read.", ""},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.bob, seen.bob) << c.line;
    EXPECT_EQ(c.ann, seen.ann) << c.line;
  }
}

TEST_F(ItemsTest, JunkDestroysASpawnedCopyAndSendsBackWhatHasAnOrigin) {
  const ThingPtr ball = Item(room, "BALL", IsKey::Spawnable);
  ball->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  BobDoes("GET BALL");
  ASSERT_EQ(1u, bob->In.size());
  const ThingPtr copy = bob->In.begin()->second;

  const Seen seen = BobDoes("JUNK BALL");
  EXPECT_EQ(G + "You junk the ball.", seen.bob);
  EXPECT_EQ(Y + "Bob junks a ball.", seen.ann);
  EXPECT_TRUE(copy->HasFlag(IsKey::Freed));
  EXPECT_TRUE(bob->In.empty());
  EXPECT_TRUE(room->Out.contains(ball->UID())) << "still waits to reset";

  const ThingPtr cup = Item(bob, "CUP");
  cup->As.Set(AsKey::DynamicQualifier, "MY");
  cup->Ref.Set(RefKey::Origin, room);
  cup->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  BobDoes("JUNK CUP");
  EXPECT_FALSE(cup->HasFlag(IsKey::Freed));
  EXPECT_TRUE(room->Out.contains(cup->UID()));
  EXPECT_EQ(room, cup->Ref[RefKey::Where]);
  EXPECT_TRUE(cup->Event.contains(EventKey::Reset));
  EXPECT_FALSE(cup->As.Has(AsKey::DynamicQualifier));
}

TEST_F(ItemsTest, JunkRefusesWhatItMayNotDestroy) {
  Item(bob, "TORCH", IsKey::Holding);
  Item(bob, "AMULET")->As.Set(AsKey::VetoJunk, "The amulet resists.");
  Item(room, "ROCK");
  const struct {
    std::string line, told;
  } cases[] = {
      {"JUNK", Y + "Now what did you want to go and junk?"},
      {"JUNK ROCK", R + "You have no 'ROCK' to junk."},
      {"JUNK AMULET", R + "The amulet resists."},
      {"JUNK TORCH", R + "You can't junk the torch while using it."},
  };
  for (const auto& c : cases) {
    const Seen seen = BobDoes(c.line);
    EXPECT_EQ(c.told, seen.bob) << c.line;
    EXPECT_EQ("", seen.ann) << c.line;
    EXPECT_EQ(2u, bob->In.size()) << c.line;
    EXPECT_EQ(1u, room->In.size()) << c.line;
  }
}

TEST_F(ItemsTest, CrowdedLocationHearsNothingButTheActorIsStillAnswered) {
  cfg.crowdSize = 2;
  const ThingPtr ball = Item(room, "BALL");
  ball->As.Set(AsKey::Writing, "Made in Tarnvel.");
  const struct {
    std::string line, told;
  } cases[] = {
      {"GET BALL", G + "You get the ball."},
      {"READ BALL", G + "You read the ball. Made in Tarnvel."},
      {"DROP BALL", G + "You drop the ball."},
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
    yard = world.Location("a yard");
    room->Ref.Set(RefKey::East, yard);
    yard->Ref.Set(RefKey::West, room);
    cat = Player(yard, "Cat");
    door = Item(room, "DOOR", IsKey::Narrative);
    Add(yard->In, door);
    door->As.Set(AsKey::Blocker, "E");
    door->As.Set(AsKey::TriggerType, "BLOCKER");
    door->Int.Set(IntKey::TriggerAfter, 60 * kSecond);
  }

  ThingPtr yard, cat, door;
};

TEST_F(DoorTest, OpenAndCloseAreSeenFromBothSidesAndDriveTheTrigger) {
  const struct {
    bool restsOpen, openBefore, fromYard;
    std::string line;
    std::string actor, beside, beyond;
    bool trigger;
  } cases[] = {
      {false, false, false, "OPEN DOOR", G + "You open the door.",
       Y + "Bob opens the door.", Y + "The door opens.", true},
      {false, true, false, "CLOSE DOOR", G + "You close the door.",
       Y + "Bob closes the door.", Y + "The door closes.", false},
      {true, false, false, "OPEN DOOR", G + "You open the door.",
       Y + "Bob opens the door.", Y + "The door opens.", false},
      {true, true, false, "CLOSE DOOR", G + "You close the door.",
       Y + "Bob closes the door.", Y + "The door closes.", true},
      {false, false, true, "OPEN DOOR", G + "You open the door.", "",
       Y + "The door opens.", true},
  };
  for (const auto& c : cases) {
    const std::string name = c.line + (c.restsOpen ? ", rests open" : "") +
                             (c.fromYard ? ", from the yard" : "");
    {
      std::lock_guard lock(BWL);
      door->Cancel(EventKey::Trigger);
    }
    door->Is = IsKey::Narrative;
    if (c.restsOpen) door->SetFlag(IsKey::Open_);
    if (c.openBefore) door->SetFlag(IsKey::Open);
    const ThingPtr actor = c.fromYard ? cat : bob;
    const ThingPtr beyond = c.fromYard ? ann : cat;

    Run(actor, c.line);

    EXPECT_EQ(c.actor, Told(actor)) << name;
    if (!c.fromYard) {
      EXPECT_EQ(c.beside, Told(ann)) << name;
    }
    EXPECT_EQ(c.beyond, Told(beyond)) << name;
    EXPECT_EQ(c.line == "OPEN DOOR", door->HasFlag(IsKey::Open)) << name;
    EXPECT_EQ(c.trigger, door->Event.contains(EventKey::Trigger)) << name;
    Told(bob);
  }
}

TEST_F(DoorTest, DoorClosesItselfWhenItsTriggerFires) {
  DriveTimers();
  door->Int.Set(IntKey::TriggerAfter, 5 * kMilli);
  Run(bob, "OPEN DOOR");
  EXPECT_EQ(G + "You open the door.", Told(bob));
  EXPECT_EQ(Y + "Bob opens the door.", Told(ann));
  EXPECT_EQ(Y + "The door opens.", Told(cat));

  EXPECT_TRUE(RunUntil([&] { return !door->HasFlag(IsKey::Open); }));
  // The door closed itself: nobody is told "You close".
  EXPECT_EQ(Y + "The door closes.", Told(bob));
  EXPECT_EQ(Y + "The door closes.", Told(ann));
  EXPECT_EQ(Y + "The door closes.", Told(cat));
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
}

TEST_F(DoorTest, OpeningAgainBeforeTheTriggerRestartsIt) {
  Run(bob, "OPEN DOOR");
  ASSERT_TRUE(door->Event.contains(EventKey::Trigger));
  const auto first = door->Event.at(EventKey::Trigger);
  const int64_t firstDue = door->Int[IntKey::TriggerDueAt];
  Run(bob, "CLOSE DOOR");
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
  Run(bob, "OPEN DOOR");
  ASSERT_TRUE(door->Event.contains(EventKey::Trigger));
  EXPECT_NE(first, door->Event.at(EventKey::Trigger));
  EXPECT_GE(door->Int[IntKey::TriggerDueAt], firstDue);
  EXPECT_GT(door->Int[IntKey::TriggerDueAt] - Now(), 59 * kSecond)
      << "waits the whole delay again";
}

TEST_F(DoorTest, RefusalsChangeNoDoor) {
  Item(room, "CHEST", IsKey::Container);
  const ThingPtr gate = Item(room, "GATE", IsKey::Narrative | IsKey::Open);
  gate->As.Set(AsKey::Blocker, "N");
  const ThingPtr hatch = Item(room, "HATCH", IsKey::Narrative);
  hatch->As.Set(AsKey::Blocker, "D");
  hatch->As.Set(AsKey::VetoOpen, "The hatch is bolted.");
  const struct {
    std::string line, told;
  } cases[] = {
      {"OPEN", Y + "You go to open something..."},
      {"CLOSE", Y + "You go to close something..."},
      {"OPEN WINDOW", R + "You see no 'WINDOW' to open."},
      {"CLOSE WINDOW", R + "You see no 'WINDOW' to close."},
      {"OPEN CHEST", R + "The chest is not something you can open."},
      {"CLOSE CHEST", R + "The chest is not something you can close."},
      {"CLOSE DOOR", R + "The door is already closed."},
      {"OPEN GATE", R + "The gate is already open."},
      {"OPEN HATCH", R + "The hatch is bolted."},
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

TEST_F(DoorTest, ADoorIgnoresItsOwnVetoes) {
  door->As.Set(AsKey::VetoOpen, "It is stuck.");
  door->As.Set(AsKey::VetoClose, "It is stuck.");
  Script(door, "OPEN " + door->UID());
  EXPECT_TRUE(door->HasFlag(IsKey::Open));
  EXPECT_EQ(Y + "The door opens.", Told(ann));
  EXPECT_EQ(Y + "The door opens.", Told(cat));
  Script(door, "CLOSE " + door->UID());
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
  EXPECT_EQ(Y + "The door closes.", Told(ann));
}

TEST_F(DoorTest, CrowdedSideIsNotTold) {
  cfg.crowdSize = 2;
  Run(bob, "OPEN DOOR");
  EXPECT_EQ(G + "You open the door.", Told(bob));
  EXPECT_EQ("", Told(ann));
  EXPECT_EQ(Y + "The door opens.", Told(cat));

  Player(yard, "Dan");
  Run(bob, "CLOSE DOOR");
  EXPECT_EQ(G + "You close the door.", Told(bob));
  EXPECT_EQ("", Told(cat));
}

}  // namespace
}  // namespace tarnvel::core
