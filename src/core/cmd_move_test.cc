/*
 * Drives movement, teleport and the scripted arrival and takeover through command lines, then
 * checks three things: the text the actor gets, the text others get, and where the actor is
 * recorded. A place is recorded twice, as the mover's Where reference and as an entry in the
 * location's Who or In, so tests of successful moves check both. Typed commands go through Run;
 * the words starting with a dollar sign need RunScripted, and separate tests make sure that
 * players cannot type them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "support/game_fixture.h"
#include "text/color.h"

namespace tarnvel::core {
namespace {

using test::Notice;
using test::Refused;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives each test two locations joined both ways, hall to the south and garden to the north.
class MoveTest : public test::GameTest {
 protected:
  // The base class is set up before the locations are built, and TearDown undoes this in the
  // opposite order.
  void SetUp() override {
    GameTest::SetUp();
    hall = Location("Hall", "A big hall.");
    garden = Location("Garden", "A garden.");
    Exit(hall, RefKey::North, garden);
    Exit(garden, RefKey::South, hall);
  }

  void TearDown() override {
    // The fixture object outlives TearDown, so its pointers are dropped by hand. Otherwise they
    // would keep both locations alive past the base class's clean-up.
    hall.reset();
    garden.reset();
    GameTest::TearDown();
  }

  // A creature in the hall answering to aliases.
  ThingPtr Mover(const std::vector<std::string>& aliases) {
    ThingPtr m = Item("rat", hall, IsKey::NPC);
    m->Any.Set(AnyKey::Alias, aliases);
    return m;
  }

  // Returns the name rather than the pointer, so a failed check prints something readable, and
  // gives "nowhere" instead of dereferencing a null location.
  static std::string Where(const ThingPtr& t) {
    ThingPtr w = t->Ref[RefKey::Where];
    return w ? w->As[AsKey::Name] : "nowhere";
  }

  ThingPtr hall, garden;
};

// Needs a witness on each side: Ann in the hall hears the leaving, and Cy in the garden hears the
// arrival and is seen by Bob.
TEST_F(MoveTest, PlayerWalksThroughAnExitAndSeesWhereTheyArrive) {
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  ThingPtr cy = Player("Cy", garden);

  // The mover gets no line about the move itself, only the view of the new location.
  EXPECT_EQ(
      text::Colorize("\n[CYAN][Garden][RESET]\nA garden.\n") +
          text::Colorize(
              "\n[GREEN]You see Cy here.\n\n[CYAN]You see exits: [RESET]south"),
      Run(bob, "NORTH"));
  EXPECT_EQ(Notice("Bob leaves north."), Told(ann));
  EXPECT_EQ(Notice("Bob enters."), Told(cy));
  EXPECT_EQ("Garden", Where(bob));
  // Who is keyed by UID. The old entry must go as the new one comes, or Bob would be listed in two
  // places.
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
  EXPECT_TRUE(garden->Who.contains(bob->UID()));
}

// Leaving uses the definite name, "The goblin", and entering the indefinite one, "A goblin", since
// those in the garden have not met it yet.
TEST_F(MoveTest, CreatureMovesThroughInAndIsNamedDefinitelyLeaving) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr cy = Player("Cy", garden);
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);

  Run(goblin, "N");

  EXPECT_EQ(Notice("The goblin leaves north."), Told(ann));
  EXPECT_EQ(Notice("A goblin enters."), Told(cy));
  // A creature is kept in In on both sides. Landing in Who would make it count and be listed as a
  // player.
  EXPECT_FALSE(hall->In.contains(goblin->UID()));
  EXPECT_TRUE(garden->In.contains(goblin->UID()));
  EXPECT_FALSE(garden->Who.contains(goblin->UID()));
  EXPECT_EQ("Garden", Where(goblin));
}

// Move checks for a crowd after taking Bob out of the hall and after adding him to the garden. Dan
// is therefore needed: with a limit of 2, Ann and Dan still make a crowd once Bob has gone, and
// Bob and Cy make one in the garden.
TEST_F(MoveTest, CrowdedLocationsHearNoComingAndGoing) {
  cfg.crowdSize = 2;
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  Player("Dan", hall);
  ThingPtr cy = Player("Cy", garden);

  Run(bob, "N");

  EXPECT_EQ("Garden", Where(bob));
  EXPECT_EQ("", Told(ann));
  EXPECT_EQ("", Told(cy));
}

// Short and long words must give the same refusal with the direction written out. None of these
// exits exist.
TEST_F(MoveTest, RefusalsLeaveTheMoverWhereItWas) {
  ThingPtr bob = Player("Bob", hall);
  struct Case {
    std::string line, want;
  } cases[] = {
      {"W", Refused("You can't go west.")},
      {"WEST", Refused("You can't go west.")},
      {"NE", Refused("You can't go northeast.")},
      {"D", Refused("You can't go down.")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
    EXPECT_EQ("Hall", Where(bob)) << c.line;
  }

  // North does have an exit, so this refusal can only come from the fight. Move asks only whether
  // the list is empty, so the UID need not belong to anything.
  bob->Any.Set(AnyKey::Opponents, {"#UID-GOBLIN"});
  EXPECT_EQ(Refused("You can't just walk off while fighting."), Run(bob, "N"));
  EXPECT_EQ("Hall", Where(bob));
}

// The allow list is always GUARD and the deny list, when present, RAT. CAT is on neither: it is
// stopped without a deny list and passes with one. A mover that is both RAT and GUARD passes,
// because the allow list is consulted first.
TEST_F(MoveTest, BarrierAllowLetsMembersThroughAndDenyStopsOnlyItsOwn) {
  struct Case {
    bool withDeny;
    std::vector<std::string> aliases;
    bool passes;
  } cases[] = {
      {false, {"GUARD"}, true},      {false, {"RAT"}, false},
      {false, {"CAT"}, false},       {false, {}, false},
      {true, {"GUARD"}, true},       {true, {"RAT"}, false},
      {true, {"CAT"}, true},         {true, {"RAT", "GUARD"}, true},
      {true, {"CAT", "RAT"}, false},
  };
  // A barrier may sit on the location itself or on a thing in it, and both must judge a mover
  // alike.
  for (bool onLocation : {false, true}) {
    for (const Case& c : cases) {
      // New locations for each case keep barriers and movers of earlier cases out of the way.
      ThingPtr guarded = Location("Guarded", "");
      ThingPtr beyond = Location("Beyond", "");
      Exit(guarded, RefKey::East, beyond);
      ThingPtr barrier = guarded;
      if (!onLocation) barrier = Item("troll", guarded);
      barrier->As.Set(AsKey::Barrier, "E");
      barrier->Any.Set(AnyKey::BarrierAllow, {"GUARD"});
      // The list is left unset rather than set to empty, because its mere presence changes the
      // rule for movers on neither list.
      if (c.withDeny) barrier->Any.Set(AnyKey::BarrierDeny, {"RAT"});
      ThingPtr mover = Item("mover", guarded, IsKey::NPC);
      mover->Any.Set(AnyKey::Alias, c.aliases);

      Run(mover, "EAST");

      // The message spells out the combination, since the nested loops run 18 of them through this
      // one check.
      EXPECT_EQ(c.passes ? "Beyond" : "Guarded", Where(mover))
          << "barrier on " << (onLocation ? "location" : "thing")
          << ", deny list " << c.withDeny << ", aliases "
          << ::testing::PrintToString(c.aliases);
    }
  }
}

// Covers a named thing, a thing whose name is empty, and the location itself; the last two are
// both reported as "something".
TEST_F(MoveTest, BarrierRefusalNamesWhatBlocks) {
  ThingPtr bob = Player("Bob", hall);
  ThingPtr troll = Item("troll", hall);
  troll->As.Set(AsKey::Barrier, "NORTH");
  troll->Any.Set(AnyKey::BarrierAllow, {"GUARD"});
  EXPECT_EQ(Refused("You can't go north, the troll is blocking your way."),
            Run(bob, "N"));

  troll->As.Set(AsKey::TheName, "");
  EXPECT_EQ(Refused("You can't go north, something is blocking your way."),
            Run(bob, "N"));

  // The troll has to stop being a barrier here, or it would still hold Bob back in the final step.
  troll->As.Erase(AsKey::Barrier);
  // The hall has neither list, which stops everyone.
  hall->As.Set(AsKey::Barrier, "N");
  EXPECT_EQ(Refused("You can't go north, something is blocking your way."),
            Run(bob, "N"));
  EXPECT_EQ("Hall", Where(bob));

  // A barrier on another exit does not stand in the way.
  hall->As.Set(AsKey::Barrier, "SOUTH");
  EXPECT_THAT(Run(bob, "N"), StartsWith(text::Colorize("\n[CYAN][Garden]")));
}

// A player's own name is taken out of the aliases before a barrier sees them, so being called
// Guard is not enough.
TEST_F(MoveTest, PlayersOwnNameDoesNotOpenABarrierForItsBearers) {
  ThingPtr guard = Player("Guard", hall);
  hall->As.Set(AsKey::Barrier, "N");
  hall->Any.Set(AnyKey::BarrierAllow, {"GUARD"});

  Run(guard, "N");
  EXPECT_EQ("Hall", Where(guard));

  // Only one occurrence is removed for the name. The second GUARD survives and opens the barrier.
  guard->Any.At(AnyKey::Alias).push_back("GUARD");
  Run(guard, "N");
  EXPECT_EQ("Garden", Where(guard));
}

// One door stands in both locations but has its home in A, where it blocks east. From B the
// direction is reversed, so it blocks west.
TEST_F(MoveTest, ClosedDoorBlocksFromBothSidesAndOpenOneNobody) {
  ThingPtr a = Location("A", "");
  ThingPtr b = Location("B", "");
  ThingPtr c = Location("C", "");
  Exit(a, RefKey::East, b);
  Exit(b, RefKey::West, a);
  Exit(a, RefKey::North, c);
  Exit(c, RefKey::South, a);
  ThingPtr door = Item("door", a);
  door->As.Set(AsKey::Blocker, "E");
  Add(b->In, door);  // the far side; its home stays A
  ThingPtr bob = Player("Bob", a);
  ThingPtr ann = Player("Ann", b);

  EXPECT_EQ(Refused("You can't go east, the door is blocking your way."),
            Run(bob, "E"));
  EXPECT_EQ(Refused("You can't go west, the door is blocking your way."),
            Run(ann, "W"));
  EXPECT_EQ("A", Where(bob));
  EXPECT_EQ("B", Where(ann));

  Run(bob, "N");  // the door blocks only its own exit
  EXPECT_EQ("C", Where(bob));
  // Bob returns to A so that he can try the door again once it is open.
  Run(bob, "S");

  // Both locations hold the same door, so a single flag opens it from either side.
  door->SetFlag(IsKey::Open);
  Run(bob, "E");
  Run(ann, "W");
  EXPECT_EQ("B", Where(bob));
  EXPECT_EQ("A", Where(ann));
}

using TeleportTest = test::GameTest;

// The permission is compared with the command word as typed, so one for #GOTO does not cover
// #TELEPORT although both do the same. ADMIN covers either.
TEST_F(TeleportTest, NeedsAdminOrTheCommandWordItself) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr tower = Location("Tower", "");
  ThingPtr bob = Player("Bob", hall);
  const std::string go = "#GOTO " + tower->UID();
  const std::string teleport = "#TELEPORT " + tower->UID();

  EXPECT_EQ(Refused("You don't have permission to use #GOTO."), Run(bob, go));
  bob->Any.Set(AnyKey::Permissions, {"#GOTO"});
  EXPECT_EQ(Refused("You don't have permission to use #TELEPORT."),
            Run(bob, teleport));
  // Makes sure that neither refused attempt has moved Bob.
  EXPECT_EQ(hall, bob->Ref[RefKey::Where]);
  EXPECT_THAT(Run(bob, go), HasSubstr("[Tower]"));
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  EXPECT_THAT(Run(bob, "#TELEPORT " + hall->UID()), HasSubstr("[Hall]"));
}

// Checks the two refusals first, while Bob is still in the hall, and then a single successful
// jump.
TEST_F(TeleportTest, MovesToTheLocationNamedByUIDInAnyCase) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr tower = Location("Tower", "A tall tower.");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ann = Player("Ann", hall);
  ThingPtr cy = Player("Cy", tower);
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});

  EXPECT_EQ(Notice("Where do you want to go?"), Run(bob, "#GOTO"));
  // Typed in lower case but quoted in upper case, since the words have been converted before the
  // handler sees them.
  EXPECT_EQ(Refused("You don't know where '#UID-NOWHERE' is."),
            Run(bob, "#goto #uid-nowhere"));

  std::string lower = tower->UID();
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  // Only the first word names the destination, so the rest of the line is ignored. The blank line
  // above the title comes from the line break that ends the Spang message.
  EXPECT_EQ(
      text::Colorize("\n[GREEN]There is a loud "
                     "'Spang!'...\n\n[CYAN][Tower][RESET]\nA tall tower.\n") +
          text::Colorize(
              "\n[GREEN]You see Cy here.\n\n[CYAN]You see no obvious exits."),
      Run(bob, "#goto " + lower + " and more words"));
  EXPECT_EQ(Notice("There is a loud 'Spang!' and Bob suddenly disappears."),
            Told(ann));
  EXPECT_EQ(Notice("There is a loud 'Spang!' and Bob suddenly appears."),
            Told(cy));
  EXPECT_EQ(tower, bob->Ref[RefKey::Where]);
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
  EXPECT_TRUE(tower->Who.contains(bob->UID()));
}

using PoofTest = test::GameTest;

// Bob is already standing in the hall, as the handler expects; it adds him to Players and
// announces him but does not place him.
TEST_F(PoofTest, ArrivalListsThePlayerAndShowsTheLocation) {
  ThingPtr hall = Location("Hall", "A big hall.");
  ThingPtr ann = Player("Ann", hall);
  ThingPtr bob = Player("Bob", hall);
  bob->As.Set(AsKey::StatusSeq, "<status>");
  bob->Int.Set(IntKey::HealthCurrent, 30);
  bob->Int.Set(IntKey::HealthMaximum, 30);
  bob->Int.Set(IntKey::HealthAfter, 10 * kSecond);

  // The escape sequence is split across two literals because a hex escape takes in every hex digit
  // that follows, and the 8 would become part of it.
  EXPECT_EQ(
      text::Colorize("<status> Health: 30/30\x1b"
                     "8\n[CYAN][Hall][RESET]\nA big hall.\n") +
          text::Colorize(
              "\n[GREEN]You see Ann here.\n\n[CYAN]You see no obvious exits."),
      RunScripted(bob, "$POOF"));
  EXPECT_EQ(Notice("There is a cloud of smoke from which Bob emerges coughing "
                   "and spluttering."),
            Told(ann));
  EXPECT_EQ(bob, Find(Players, bob->UID()));
  // At 30 of 30 there is nothing to heal, so no event may be waiting.
  EXPECT_FALSE(bob->Event.contains(EventKey::Health));
}

// Differs from the full-health case in having 1 of 30, which is below the maximum and must
// schedule the healing event.
TEST_F(PoofTest, HurtPlayerStartsHealing) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  bob->Int.Set(IntKey::HealthCurrent, 1);
  bob->Int.Set(IntKey::HealthMaximum, 30);
  bob->Int.Set(IntKey::HealthAfter, 10 * kSecond);
  RunScripted(bob, "$POOF");
  EXPECT_TRUE(bob->Event.contains(EventKey::Health));
}

// Goes through preParse, where a player's input enters, and must get the reply for an unknown
// word.
TEST_F(PoofTest, PlayersCannotTypeIt) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  state s = NewState(bob);
  s.preParse("$POOF", false);
  EXPECT_EQ("\nEh?", Told(bob));
  // Creating a player in the fixture does not list it in Players, so finding nobody shows that the
  // arrival never ran.
  EXPECT_EQ(nullptr, Find(Players, bob->UID()));
}

using TakeoverTest = test::GameTest;

// Nothing of the world changes: the player stays where it stands with what
// it carries; the new screen gets its status line, the notice and the place,
// and the others there hear that the player is back.
TEST_F(TakeoverTest, NewScreenSeesThePlaceAndTheRoomHearsThePlayerIsBack) {
  ThingPtr hall = Location("Hall", "A big hall.");
  ThingPtr ann = Player("Ann", hall);
  ThingPtr bob = Player("Bob", hall);
  ThingPtr ball = Item("ball", bob);
  bob->Int.Set(IntKey::HealthCurrent, 30);
  bob->Int.Set(IntKey::HealthMaximum, 30);
  // Brings Bob into Players first, as a takeover does not add him itself.
  RunScripted(bob, "$POOF");
  // Throws away the arrival notice, so that the later check sees only what the takeover sends.
  Told(ann);
  // Stands for the new terminal's status line; the expected text must start with this value and
  // not with an older one.
  bob->As.Set(AsKey::StatusSeq, "<new status>");

  // The order matters to the player: status line first, then the notice, then the location. No
  // blank line separates the last two, because the notice has no trailing line break.
  EXPECT_EQ(text::Colorize("<new status> Health: 30/30\x1b"
                           "8\n[GREEN]You take over your character."
                           "\n[CYAN][Hall][RESET]\nA big hall.\n") +
                text::Colorize("\n[GREEN]You see Ann here.\n\n[CYAN]You see "
                               "no obvious exits."),
            RunScripted(bob, "$TAKEOVER"));
  EXPECT_EQ(Notice("Bob's connection has been restored."), Told(ann));
  // Place, belongings and the entry in Players must all be as they were.
  EXPECT_EQ(hall, bob->Ref[RefKey::Where]);
  EXPECT_TRUE(hall->Who.contains(bob->UID()));
  EXPECT_EQ(ball, Find(bob->In, ball->UID()));
  EXPECT_EQ(bob, Find(Players, bob->UID()));
}

// Two players reach the limit of 2. Bob still gets his own notice, and only the line for the
// others is held back.
TEST_F(TakeoverTest, CrowdedPlaceHearsNothing) {
  cfg.crowdSize = 2;
  ThingPtr hall = Location("Hall", "");
  ThingPtr ann = Player("Ann", hall);
  ThingPtr bob = Player("Bob", hall);
  EXPECT_THAT(RunScripted(bob, "$TAKEOVER"),
              HasSubstr("You take over your character."));
  EXPECT_EQ("", Told(ann));
}

// Typed by a player, the word is unknown, and Ann must not hear of a connection being restored.
TEST_F(TakeoverTest, PlayersCannotTypeIt) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr ann = Player("Ann", hall);
  ThingPtr bob = Player("Bob", hall);
  EXPECT_EQ("\nEh?", Run(bob, "$TAKEOVER"));
  EXPECT_EQ("", Told(ann));
}

}  // namespace
}  // namespace tarnvel::core
