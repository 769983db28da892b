/*
 * Runs typed commands against small worlds built for each test and compares the exact text that
 * comes out. Run returns what the acting player sees, while Told returns what another player has
 * received, so both sides of a command can be checked. Expected text is put together with the
 * colour helpers, and each message starts with its own line break. Where several things are listed
 * in an order the test does not fix, the expectation goes through Sort just as the handlers do.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "text/color.h"

namespace tarnvel::core {
namespace {

using LookTest = test::GameTest;
using test::Done;
using test::Notice;
using test::Refused;

// The "You see ... here." lines of things in holder's In, in listing order.
std::string SeenThings(const ThingPtr& holder, std::string_view suffix = "") {
  // Using the same Sort as the handler keeps the tests independent of the order it yields. Only
  // the first piece goes through Notice, because the handler gives the colour once, at the start
  // of the line.
  std::string out;
  for (const ThingPtr& t : Sort(holder->In)) {
    if (t->HasFlag(IsKey::Narrative)) continue;
    // The suffix is added only for a thing that has an opponent, so one call can cover a fighting
    // goblin and an idle ball.
    out += Notice("You see ") + t->As[AsKey::Name] + " here" +
           std::string(t->Ref.Has(RefKey::Opponent) ? suffix : "") + ".";
  }
  return out;
}

// Up is linked before north, yet north must be listed first. Bob must not see himself, and the
// narrative statue must not appear at all.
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

  // Players come before things. The two line breaks before the exits are the empty message that
  // closes the list and the start of the exit line itself.
  EXPECT_EQ(text::Colorize("\n[CYAN][Hall][RESET]\nA big hall.\n") +
                Done("You see Ann here.") + SeenThings(hall, " attacking Ann") +
                text::Colorize("\n\n[CYAN]You see exits: [RESET]north, up"),
            Run(bob, "LOOK"));
  EXPECT_EQ(Notice("Bob starts looking around."), Told(ann));
}

// The description ends with a line break and the exit line starts with one, which makes exactly
// one blank line. A second would appear if the closing message of the list were sent for an empty
// list.
TEST_F(LookTest, NothingToListGivesOneBlankLineBeforeTheExitLine) {
  ThingPtr cell = Location("Cell", "A bare cell.");
  ThingPtr bob = Player("Bob", cell);
  EXPECT_EQ(text::Colorize("\n[CYAN][Cell][RESET]\nA bare cell.\n"
                           "\n[CYAN]You see no obvious exits."),
            Run(bob, "L"));
}

// Uses all ten directions, so the expected line pins the complete order as well as the separators.
TEST_F(LookTest, ExitsAreListedFromNorthToDown) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr other = Location("Other", "");
  // Linked in reverse so that only the listing can put them in order.
  for (auto it = Directions.rbegin(); it != Directions.rend(); ++it) {
    // Every exit can lead to the same place, because the listing checks only whether an exit is
    // there.
    Exit(hall, *it, other);
  }
  ThingPtr bob = Player("Bob", hall);
  EXPECT_THAT(Run(bob, "LOOK"),
              ::testing::EndsWith(text::Colorize(
                  "\n[CYAN]You see exits: [RESET]north, northeast, east, "
                  "southeast, south, southwest, west, northwest, up, down")));
}

// Two players with a crowd size of 2 already count as a crowd, so the limit itself is included.
// The exits must still be shown, since a crowd hides only who and what is here.
TEST_F(LookTest, CrowdedLocationListsNothingAndNobodyIsTold) {
  cfg.crowdSize = 2;
  ThingPtr hall = Location("Hall", "A big hall.");
  Exit(hall, RefKey::East, Location("East", ""));
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Item("ball", hall);
  // The crowd line brings its own trailing line break, which leaves the blank line that a list
  // would have left.
  EXPECT_EQ(text::Colorize("\n[CYAN][Hall][RESET]\nA big hall.\n") +
                Done("It's too crowded here to see anything.\n") +
                text::Colorize("\n[CYAN]You see exits: [RESET]east"),
            Run(bob, "LOOK"));
  EXPECT_EQ("", Told(ann));
}

// The exit to the east is there to prove that darkness hides it too: the refusal is the whole of
// what Bob sees.
TEST_F(LookTest, DarkLocationShowsNothingButOthersSeeTheTry) {
  ThingPtr cave = Location("Cave", "A cave.");
  cave->SetFlag(IsKey::Dark);
  Exit(cave, RefKey::East, Location("East", ""));
  ThingPtr bob = Player("Bob", cave);
  ThingPtr ann = Player("Ann", cave);
  EXPECT_EQ(Refused("It's too dark to see anything!"), Run(bob, "LOOK"));
  EXPECT_EQ(Notice("Bob starts looking around."), Told(ann));
}

// A player made without a location has no Where reference, which takes the early return in Look.
TEST_F(LookTest, NowhereIsTheVoid) {
  ThingPtr bob = Player("Bob");
  EXPECT_EQ(text::Colorize(
                "\n[CYAN][The Void]\n[RESET]You are in a dark void. Around you "
                "nothing. No stars, no light, no heat and no sound."),
            Run(bob, "LOOK"));
}

using ExamineTest = test::GameTest;

// The ball lies in the hall and the cup is carried, so BALL CUP finds two real things and is
// refused for their number, not for a missing one. FROG matches nothing and is quoted back as
// typed.
TEST_F(ExamineTest, Refusals) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  Item("ball", hall);
  Item("cup", bob);
  struct Case {
    std::string line, want;
  } cases[] = {
      {"EXAMINE", Notice("You examine this and that, find nothing special.")},
      {"EXAM FROG", Refused("You see no 'FROG' to examine.")},
      {"EXAMINE BALL CUP",
       Refused("You can only examine one thing at a time.")},
      {"EXAMINE SELF", Done("Looking fine!")},
  };
  // The typed line is added to a failure, as the cases share one assertion.
  for (const Case& c : cases) EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
}

// One sack is filled step by step, so the same description is followed by a different ending each
// time.
TEST_F(ExamineTest, ContainerTellsWhatItHolds) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr sack = Item("sack", hall, IsKey::Container);
  sack->As.Set(AsKey::Description, "A brown sack.");
  // Ends without a line break because the sentence about the contents is appended to the same
  // line.
  const std::string head =
      text::Colorize("\n[GREEN]You examine the sack.\n[RESET]A brown sack.");

  EXPECT_EQ(head + " It is empty.", Run(bob, "EXAMINE SACK"));

  // The narrative pebble does not count as visible. With the ball added there are two things
  // inside but one visible, which selects the singular sentence.
  Item("pebble", sack, IsKey::Narrative);
  Item("ball", sack);
  EXPECT_EQ(head + " It contains a ball.", Run(bob, "EXAMINE SACK"));

  Item("cup", sack);
  std::string listed;
  for (const ThingPtr& t : Sort(sack->In))
    listed += "\n  " + t->As[AsKey::Name];
  EXPECT_EQ(head + " It contains: " + listed, Run(bob, "EXAMINE SACK"));
}

// The container flag alone would give "It is empty."; together with the narrative flag, the text
// has to stop after the description.
TEST_F(ExamineTest, EmptyNarrativeContainerSaysNothingOfItsContents) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr well = Item("well", hall, IsKey::Container | IsKey::Narrative);
  well->As.Set(AsKey::Description, "A deep well.");
  EXPECT_EQ(
      text::Colorize("\n[GREEN]You examine the well.\n[RESET]A deep well."),
      Run(bob, "EXAMINE WELL"));
}

// Any Blocker text makes a thing report open or closed; Examine does not look at which direction
// it names. A thing without the Open flag counts as closed.
TEST_F(ExamineTest, DoorTellsWhetherItIsOpen) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr door = Item("door", hall);
  door->As.Set(AsKey::Blocker, "E");
  door->As.Set(AsKey::Description, "An oak door.");
  const std::string head =
      text::Colorize("\n[GREEN]You examine the door.\n[RESET]An oak door.");
  EXPECT_EQ(head + " It is closed.", Run(bob, "EXAMINE DOOR"));
  door->SetFlag(IsKey::Open);
  EXPECT_EQ(head + " It is open.", Run(bob, "EXAMINE DOOR"));
}

// The apple is carried but not in use, so it must not show up in the text.
TEST_F(ExamineTest, PlayerShowsEquipmentAndIsToldOfIt) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  ThingPtr cy = Player("Cy", hall);
  ann->As.Set(AsKey::Description, "An adventurer, just like you.");
  Item("torch", ann, IsKey::Holding);
  Item("sword", ann, IsKey::Wielding);
  Item("apple", ann);

  EXPECT_EQ(text::Colorize(
                "\n[GREEN]You examine Ann.\n[RESET]An adventurer, just like "
                "you. They are holding a torch while wielding a sword."),
            Run(bob, "EXAMINE ANN"));
  // Ann gets only the line addressed to her, while Cy, a bystander, gets the one with her name.
  EXPECT_EQ(Notice("Bob studies you."), Told(ann));
  EXPECT_EQ(Notice("Bob studies Ann."), Told(cy));

  // Adding a hat and lowering the sword covers the other sentence forms: worn things come first,
  // and held things stand alone once nothing is wielded.
  Item("hat", ann, IsKey::Wearing);
  for (const ThingPtr& t : Sort(ann->In)) {
    // The sword is found by its name, which includes the article.
    if (t->As[AsKey::Name] == "a sword") t->ClearFlag(IsKey::Wielding);
  }
  EXPECT_THAT(Run(bob, "EXAMINE ANN"),
              ::testing::EndsWith(
                  " They are wearing a hat. They are holding a torch."));
}

// The crowd silences only the notice to others; Bob still gets the full description.
TEST_F(ExamineTest, CrowdedLocationHearsNothing) {
  cfg.crowdSize = 2;
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Item("ball", hall);
  EXPECT_THAT(Run(bob, "EXAMINE BALL"),
              ::testing::StartsWith(Done("You examine the ball.")));
  EXPECT_EQ("", Told(ann));
}

using InventoryTest = test::GameTest;

// Ann hears nothing because the empty case returns before the notice.
TEST_F(InventoryTest, NothingCarried) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  EXPECT_EQ(Notice("You are not carrying anything."), Run(bob, "INV"));
  EXPECT_EQ("", Told(ann));
}

// The sack is in no use and gets no label. The apple inside it must be missing from the list, as
// only things directly in Bob's In are shown.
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
  EXPECT_EQ(Notice("Bob checks over their gear."), Told(ann));
}

}  // namespace
}  // namespace tarnvel::core
