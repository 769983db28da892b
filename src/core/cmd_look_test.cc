#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_game.h"

namespace tarnvel::core {
namespace {

using LookTest = TestGame;

// The "You see ... here." lines of things in holder's In, in listing order.
std::string SeenThings(const ThingPtr& holder, std::string_view suffix = "") {
  std::string out;
  for (const ThingPtr& t : Sort(holder->In)) {
    if (t->HasFlag(IsKey::Narrative)) continue;
    out += "\n\x1b[33mYou see " + t->As[AsKey::Name] + " here" +
           std::string(t->Ref.Has(RefKey::Opponent) ? suffix : "") + ".";
  }
  return out;
}

TEST_F(LookTest, ShowsTitleDescriptionWhoAndWhatIsHereAndTheExits) {
  ThingPtr hall = Location("Hall", "A big hall.");
  ThingPtr north = Location("North", "");
  Exit(hall, RefKey::Up, north);
  Exit(hall, RefKey::North, north);
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Item("ball", hall);
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);
  goblin->Ref.Set(RefKey::Opponent, ann);
  Item("statue", hall, IsKey::Narrative);

  EXPECT_EQ(std::string("\n\x1b[36m[Hall]\x1b[0m\nA big hall.\n") +
                "\n\x1b[32mYou see Ann here." +
                SeenThings(hall, " attacking Ann") +
                "\n\n\x1b[36mYou see exits: \x1b[0mnorth, up",
            Run(bob, "LOOK"));
  EXPECT_EQ("\n\x1b[33mBob starts looking around.", Read(ann));
}

TEST_F(LookTest, NothingToListGivesOneBlankLineBeforeTheExitLine) {
  ThingPtr cell = Location("Cell", "A bare cell.");
  ThingPtr bob = Player("Bob", cell);
  EXPECT_EQ(
      "\n\x1b[36m[Cell]\x1b[0m\nA bare cell.\n"
      "\n\x1b[36mYou see no obvious exits.",
      Run(bob, "L"));
}

TEST_F(LookTest, ExitsAreListedFromNorthToDown) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr other = Location("Other", "");
  // Linked in reverse so that only the listing can put them in order.
  for (auto it = Directions.rbegin(); it != Directions.rend(); ++it) {
    Exit(hall, *it, other);
  }
  ThingPtr bob = Player("Bob", hall);
  EXPECT_THAT(Run(bob, "LOOK"),
              ::testing::EndsWith(
                  "\n\x1b[36mYou see exits: \x1b[0mnorth, northeast, east, "
                  "southeast, south, southwest, west, northwest, up, down"));
}

TEST_F(LookTest, CrowdedLocationListsNothingAndNobodyIsTold) {
  cfg.crowdSize = 2;
  ThingPtr hall = Location("Hall", "A big hall.");
  Exit(hall, RefKey::East, Location("East", ""));
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Item("ball", hall);
  EXPECT_EQ(
      "\n\x1b[36m[Hall]\x1b[0m\nA big hall.\n"
      "\n\x1b[32mIt's too crowded here to see anything.\n"
      "\n\x1b[36mYou see exits: \x1b[0meast",
      Run(bob, "LOOK"));
  EXPECT_EQ("", Read(ann));
}

TEST_F(LookTest, DarkLocationShowsNothingButOthersSeeTheTry) {
  ThingPtr cave = Location("Cave", "A cave.");
  cave->SetFlag(IsKey::Dark);
  Exit(cave, RefKey::East, Location("East", ""));
  ThingPtr bob = Player("Bob", cave);
  ThingPtr ann = Player("Ann", cave);
  EXPECT_EQ("\n\x1b[31mIt's too dark to see anything!", Run(bob, "LOOK"));
  EXPECT_EQ("\n\x1b[33mBob starts looking around.", Read(ann));
}

TEST_F(LookTest, NowhereIsTheVoid) {
  ThingPtr bob = Player("Bob");
  EXPECT_EQ(
      "\n\x1b[36m[The Void]\n\x1b[0mYou are in a dark void. Around you "
      "nothing. No stars, no light, no heat and no sound.",
      Run(bob, "LOOK"));
}

using ExamineTest = TestGame;

TEST_F(ExamineTest, Refusals) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  Item("ball", hall);
  Item("cup", bob);
  struct Case {
    std::string line, want;
  } cases[] = {
      {"EXAMINE", "\n\x1b[33mYou examine this and that, find nothing special."},
      {"EXAM FROG", "\n\x1b[31mYou see no 'FROG' to examine."},
      {"EXAMINE BALL CUP",
       "\n\x1b[31mYou can only examine one thing at a time."},
      {"EXAMINE SELF", "\n\x1b[32mLooking fine!"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
}

TEST_F(ExamineTest, ContainerTellsWhatItHolds) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr sack = Item("sack", hall, IsKey::Container);
  sack->As.Set(AsKey::Description, "A brown sack.");
  const std::string head =
      "\n\x1b[32mYou examine the sack.\n\x1b[0mA brown sack.";

  EXPECT_EQ(head + " It is empty.", Run(bob, "EXAMINE SACK"));

  Item("pebble", sack, IsKey::Narrative);
  Item("ball", sack);
  EXPECT_EQ(head + " It contains a ball.", Run(bob, "EXAMINE SACK"));

  Item("cup", sack);
  std::string listed;
  for (const ThingPtr& t : Sort(sack->In))
    listed += "\n  " + t->As[AsKey::Name];
  EXPECT_EQ(head + " It contains: " + listed, Run(bob, "EXAMINE SACK"));
}

TEST_F(ExamineTest, EmptyNarrativeContainerSaysNothingOfItsContents) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr well = Item("well", hall, IsKey::Container | IsKey::Narrative);
  well->As.Set(AsKey::Description, "A deep well.");
  EXPECT_EQ("\n\x1b[32mYou examine the well.\n\x1b[0mA deep well.",
            Run(bob, "EXAMINE WELL"));
}

TEST_F(ExamineTest, DoorTellsWhetherItIsOpen) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr door = Item("door", hall);
  door->As.Set(AsKey::Blocker, "E");
  door->As.Set(AsKey::Description, "An oak door.");
  const std::string head =
      "\n\x1b[32mYou examine the door.\n\x1b[0mAn oak door.";
  EXPECT_EQ(head + " It is closed.", Run(bob, "EXAMINE DOOR"));
  door->SetFlag(IsKey::Open);
  EXPECT_EQ(head + " It is open.", Run(bob, "EXAMINE DOOR"));
}

TEST_F(ExamineTest, PlayerShowsEquipmentAndIsToldOfIt) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  ThingPtr cy = Player("Cy", hall);
  ann->As.Set(AsKey::Description, "An adventurer, just like you.");
  Item("torch", ann, IsKey::Holding);
  Item("sword", ann, IsKey::Wielding);
  Item("apple", ann);

  EXPECT_EQ(
      "\n\x1b[32mYou examine Ann.\n\x1b[0mAn adventurer, just like you."
      " They are holding a torch while wielding a sword.",
      Run(bob, "EXAMINE ANN"));
  EXPECT_EQ("\n\x1b[33mBob studies you.", Read(ann));
  EXPECT_EQ("\n\x1b[33mBob studies Ann.", Read(cy));

  Item("hat", ann, IsKey::Wearing);
  for (const ThingPtr& t : Sort(ann->In)) {
    if (t->As[AsKey::Name] == "a sword") t->ClearFlag(IsKey::Wielding);
  }
  EXPECT_THAT(Run(bob, "EXAMINE ANN"),
              ::testing::EndsWith(
                  " They are wearing a hat. They are holding a torch."));
}

TEST_F(ExamineTest, CrowdedLocationHearsNothing) {
  cfg.crowdSize = 2;
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Item("ball", hall);
  EXPECT_THAT(Run(bob, "EXAMINE BALL"),
              ::testing::StartsWith("\n\x1b[32mYou examine the ball."));
  EXPECT_EQ("", Read(ann));
}

using InventoryTest = TestGame;

TEST_F(InventoryTest, NothingCarried) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  EXPECT_EQ("\n\x1b[33mYou are not carrying anything.", Run(bob, "INV"));
  EXPECT_EQ("", Read(ann));
}

TEST_F(InventoryTest, ListsEachThingWithItsUse) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Item("torch", bob, IsKey::Holding);
  Item("hat", bob, IsKey::Wearing);
  Item("sword", bob, IsKey::Wielding);
  ThingPtr sack = Item("sack", bob, IsKey::Container);
  Item("apple", sack);

  const std::map<std::string, std::string> usage = {
      {"a torch", " (held)"}, {"a hat", " (worn)"}, {"a sword", " (wielded)"}};
  std::string want = "\nYou currently have:";
  for (const ThingPtr& t : Sort(bob->In)) {
    auto it = usage.find(t->As[AsKey::Name]);
    want += "\n  " + t->As[AsKey::Name] + (it == usage.end() ? "" : it->second);
  }
  EXPECT_EQ(want, Run(bob, "INVENTORY"));
  EXPECT_EQ("\n\x1b[33mBob checks over their gear.", Read(ann));
}

}  // namespace
}  // namespace tarnvel::core
