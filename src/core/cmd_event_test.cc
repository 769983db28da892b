/*
 * Lets the timed events of things run and checks where each thing is listed afterwards, what the
 * players were told and which events are still pending. Before each test four commands are
 * replaced by a handler that adds a line to the shared list ran, so a scripted command shows up as
 * text instead of acting. The loops over cases rely on Told giving just what a player heard since
 * it was last asked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/state.h"
#include "support/game_fixture.h"

namespace tarnvel::core {
namespace {

using test::Notice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The commands the recording handler ran, as "actor-uid: CMD WORDS".
std::vector<std::string> ran;

// Joins actor, command and words into one line, so a test can see who ran what: Trigger's CLOSE on
// a door with UID D leaves "D: CLOSE D".
void record(state& s) {
  std::string line = s.actor->UID() + ": " + s.cmd;
  for (const auto& w : s.word) line += " " + w;
  ran.push_back(line);
}

// A room with Bob in it; OPEN, CLOSE, $PING and $PONG only note that they
// ran.
class EventHandlerTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    {
      // SetUp runs before each test, so these four entries are put back even after a test that
      // registered the real OPEN and CLOSE.
      std::lock_guard lock(BWL);
      for (auto w : {"OPEN", "CLOSE", "$PING", "$PONG"})
        commandHandlers[w] = record;
    }
    ran.clear();
    room = Location("a room");
    bob = Player("Bob", room);
  }

  void TearDown() override {
    room = bob = nullptr;
    GameTest::TearDown();
  }

  // A thing called "a <noun>" waiting in holder's Out, as junking or
  // spawning leaves it.
  ThingPtr OutOfPlay(const ThingPtr& holder, std::string_view noun) {
    // Reset finds the holder through Where and then wants the thing in that holder's Out, so both
    // are set here; with either missing it returns early and moves nothing.
    ThingPtr t = Item(noun);
    Add(holder->Out, t);
    t->Ref.Set(RefKey::Where, holder);
    return t;
  }

  ThingPtr room, bob;
};

// An absent OnReset and an empty one mean different things: absent gives the stock sentence, empty
// gives silence. In all three cases the ball still moves from Out to In.
TEST_F(EventHandlerTest, ResetBringsThingBackAndTellsByOnReset) {
  struct Case {
    bool present;
    std::string onReset;
    std::string told;
  };
  const Case cases[] = {
      {false, "", Notice("You notice a ball you didn't see before.")},
      {true, "A ball rolls in.", Notice("A ball rolls in.")},
      {true, "", ""},
  };
  for (const auto& c : cases) {
    ThingPtr ball = OutOfPlay(room, "ball");
    if (c.present) ball->As.Set(AsKey::OnReset, c.onReset);
    Fire(ball, EventKey::Reset);
    EXPECT_TRUE(room->In.contains(ball->UID())) << "OnReset: " << c.onReset;
    EXPECT_FALSE(room->Out.contains(ball->UID())) << "OnReset: " << c.onReset;
    EXPECT_EQ(c.told, Told(bob)) << "OnReset: " << c.onReset;
  }
}

// With a container as holder, Reset writes to whatever holds the container, provided the thing has
// its own OnReset and that outer holder is a player or a location. A chest is neither, so an apple
// in a bag inside it comes back unannounced.
TEST_F(EventHandlerTest, ResetIntoContainerTellsOnlyWithOwnOnReset) {
  struct Case {
    std::string holderOfBag;  // "room", "player" or "chest"
    bool hasOnReset;
    bool roomTold;
    bool bobTold;
  };
  const Case cases[] = {
      {"room", false, false, false},   {"room", true, true, true},
      {"player", false, false, false}, {"player", true, false, true},
      {"chest", true, false, false},
  };
  // Ann tells the two audiences apart: a notice to the room reaches her and Bob, one sent to Bob
  // as the bag's holder reaches him alone.
  ThingPtr ann = Player("Ann", room);
  for (const auto& c : cases) {
    ThingPtr holder = room;
    if (c.holderOfBag == "player") holder = bob;
    if (c.holderOfBag == "chest") {
      holder = Item("chest", room);
      holder->SetFlag(IsKey::Container);
    }
    ThingPtr bag = Item("bag", holder);
    bag->SetFlag(IsKey::Container);
    ThingPtr apple = OutOfPlay(bag, "apple");
    if (c.hasOnReset) apple->As.Set(AsKey::OnReset, "An apple appears.");

    Fire(apple, EventKey::Reset);
    std::string where =
        c.holderOfBag + " OnReset " + std::to_string(c.hasOnReset);
    EXPECT_TRUE(bag->In.contains(apple->UID())) << where;
    EXPECT_EQ(c.roomTold ? Notice("An apple appears.") : "", Told(ann))
        << where;
    EXPECT_EQ(c.bobTold ? Notice("An apple appears.") : "", Told(bob)) << where;
  }
}

TEST_F(EventHandlerTest, WaitingBagComesBackAfterItsContents) {
  ThingPtr bag = OutOfPlay(room, "bag");
  bag->SetFlag(IsKey::Container | IsKey::Wait);
  bag->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  ThingPtr apple = OutOfPlay(bag, "apple");
  ThingPtr pear = OutOfPlay(bag, "pear");

  // Wait is set and two things are still in the bag's Out, so this reset ends right after
  // cancelling its own event and the bag stays where it is.
  Fire(bag, EventKey::Reset);
  EXPECT_TRUE(room->Out.contains(bag->UID()));

  Fire(apple, EventKey::Reset);
  EXPECT_TRUE(bag->In.contains(apple->UID()));
  EXPECT_FALSE(bag->Event.contains(EventKey::Reset));

  Fire(pear, EventKey::Reset);
  EXPECT_TRUE(bag->In.contains(pear->UID()));
  // The last of the contents is back: the bag's own reset is due.
  EXPECT_TRUE(bag->Event.contains(EventKey::Reset));
  EXPECT_TRUE(room->Out.contains(bag->UID()));
  // Apple and pear came back into a bag that was itself in the room's Out, which makes Reset
  // return before it sends anything.
  EXPECT_EQ("", Told(bob));

  Fire(bag, EventKey::Reset);
  EXPECT_TRUE(room->In.contains(bag->UID()));
  EXPECT_FALSE(bag->Event.contains(EventKey::Reset));
  EXPECT_EQ(Notice("You notice a bag you didn't see before."), Told(bob));
}

// Health of 3 is below the maximum of 10, so Reset raises it and cancels any pending healing.
// Reset schedules no Action itself; that event has to come from the calls it makes, Init being
// one.
TEST_F(EventHandlerTest, ResetHealsAndRestartsActions) {
  ThingPtr goblin = OutOfPlay(room, "goblin");
  goblin->SetFlag(IsKey::NPC);
  goblin->Int.Set(IntKey::HealthCurrent, 3);
  goblin->Int.Set(IntKey::HealthMaximum, 10);
  goblin->Int.Set(IntKey::ActionAfter, 30 * kSecond);
  goblin->Any.At(AnyKey::OnAction).push_back("$PING");
  Fire(goblin, EventKey::Reset);
  EXPECT_EQ(10, goblin->Int[IntKey::HealthCurrent]);
  EXPECT_FALSE(goblin->Event.contains(EventKey::Health));
  EXPECT_TRUE(goblin->Event.contains(EventKey::Action));
}

TEST_F(EventHandlerTest, ResetOfThingNotOutOfPlayChangesNothing) {
  ThingPtr ball = Item("ball", room);
  Fire(ball, EventKey::Reset);
  EXPECT_TRUE(room->In.contains(ball->UID()));
  EXPECT_TRUE(room->Out.empty());
  EXPECT_EQ("", Told(bob));
}

TEST_F(EventHandlerTest, CleanupTellsAndJunks) {
  struct Case {
    bool present;
    std::string onCleanup;
    std::string told;
  };
  const Case cases[] = {
      {false, "",
       Notice("You thought you noticed a cup here, but you can't see it now.")},
      {true, "The cup crumbles.", Notice("The cup crumbles.")},
      {true, "", ""},
  };
  for (const auto& c : cases) {
    ThingPtr cup = Item("cup", room);
    // Origin decides what Junk does with the cup: with it the cup ends in the room's Out, without
    // it the cup is freed, as the next test shows.
    cup->Ref.Set(RefKey::Origin, room);
    if (c.present) cup->As.Set(AsKey::OnCleanup, c.onCleanup);
    Fire(cup, EventKey::Cleanup);
    EXPECT_EQ(c.told, Told(bob)) << "OnCleanup: " << c.onCleanup;
    // With an origin it waits there to reset.
    EXPECT_TRUE(room->Out.contains(cup->UID())) << "OnCleanup: " << c.onCleanup;
    EXPECT_FALSE(room->In.contains(cup->UID())) << "OnCleanup: " << c.onCleanup;
  }
}

TEST_F(EventHandlerTest, CleanupDestroysThingWithoutOrigin) {
  ThingPtr cup = Item("cup", room);
  std::string uid = cup->UID();
  Fire(cup, EventKey::Cleanup);
  EXPECT_TRUE(cup->HasFlag(IsKey::Freed));
  // Freed by its own command: the parser does not give it its alias back.
  EXPECT_FALSE(cup->As.Has(AsKey::DynamicAlias));
  EXPECT_FALSE(room->In.contains(uid));
  EXPECT_FALSE(room->Out.contains(uid));
}

// A container as holder suppresses the message, but Junk comes after that check and runs
// regardless.
TEST_F(EventHandlerTest, CleanupInContainerIsSilent) {
  ThingPtr chest = Item("chest", room);
  chest->SetFlag(IsKey::Container);
  ThingPtr cup = Item("cup", chest);
  Fire(cup, EventKey::Cleanup);
  EXPECT_EQ("", Told(bob));
  EXPECT_TRUE(cup->HasFlag(IsKey::Freed));
  EXPECT_TRUE(chest->In.empty());
}

TEST_F(EventHandlerTest, CrowdedLocationHearsNothingButCleanupStillJunks) {
  // Bob and Ann make two players, which is enough for the room to count as crowded at this
  // setting.
  cfg.crowdSize = 2;
  ThingPtr ann = Player("Ann", room);
  ThingPtr cup = Item("cup", room);
  Fire(cup, EventKey::Cleanup);
  EXPECT_TRUE(cup->HasFlag(IsKey::Freed));
  EXPECT_FALSE(room->In.contains(cup->UID()));

  ThingPtr ball = OutOfPlay(room, "ball");
  Fire(ball, EventKey::Reset);
  // Reset moves the ball before it asks whether the place is crowded, so the crowd costs the
  // message and not the return.
  EXPECT_TRUE(room->In.contains(ball->UID()));
  EXPECT_EQ("", Told(bob));
  EXPECT_EQ("", Told(ann));
}

TEST_F(EventHandlerTest, ActionRunsOneOfItsCommandsAndSchedulesTheNext) {
  ThingPtr goblin = Item("goblin", room);
  goblin->SetFlag(IsKey::NPC);
  goblin->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  goblin->Any.At(AnyKey::OnAction) = {"$PING", "$PONG"};
  std::set<std::string> seen;
  // A hundred rounds make it next to certain that both commands turn up: with even picks the
  // chance of missing one is 2 * (1/2)^100.
  for (int i = 0; i < 100; ++i) {
    ran.clear();
    Fire(goblin, EventKey::Action);
    // Ends the test on a miss, since the next line reads ran[0].
    ASSERT_EQ(1u, ran.size());
    seen.insert(ran[0]);
    EXPECT_TRUE(goblin->Event.contains(EventKey::Action));
  }
  EXPECT_EQ((std::set<std::string>{goblin->UID() + ": $PING",
                                   goblin->UID() + ": $PONG"}),
            seen);
}

// Action cancels its event first and schedules the next one last. The goblin has an opponent, so
// it runs its command once but gets no new event; the rock has no OnAction and returns before
// picking anything.
TEST_F(EventHandlerTest, ActionPausesWhileFightingOrWithNothingToDo) {
  ThingPtr goblin = Item("goblin", room);
  goblin->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  goblin->Any.At(AnyKey::OnAction) = {"$PING"};
  goblin->Any.At(AnyKey::Opponents) = {bob->UID()};
  goblin->Schedule(EventKey::Action);
  Fire(goblin, EventKey::Action);
  EXPECT_THAT(ran, ElementsAre(goblin->UID() + ": $PING"));
  EXPECT_FALSE(goblin->Event.contains(EventKey::Action));

  ThingPtr rock = Item("rock", room);
  rock->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  rock->Schedule(EventKey::Action);
  Fire(rock, EventKey::Action);
  EXPECT_FALSE(rock->Event.contains(EventKey::Action));
  EXPECT_EQ(1u, ran.size());
}

// The command follows from Open_, the resting state, and not from whether the door is open now:
// none of these doors has Open set, yet the BLOCKER that rests closed still gets CLOSE. With
// another type the event is cancelled and nothing runs.
TEST_F(EventHandlerTest, TriggerReturnsDoorToItsRestingState) {
  struct Case {
    std::string type;
    bool restsOpen;
    std::string command;  // "" for none
  };
  const Case cases[] = {
      {"BLOCKER", false, "CLOSE"},
      {"BLOCKER", true, "OPEN"},
      {"OTHER", true, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    ran.clear();
    ThingPtr door = Item("door", room);
    door->As.Set(AsKey::TriggerType, c.type);
    if (c.restsOpen) door->SetFlag(IsKey::Open_);
    door->Int.Set(IntKey::TriggerAfter, 5 * kSecond);
    door->Schedule(EventKey::Trigger);
    Fire(door, EventKey::Trigger);
    EXPECT_FALSE(door->Event.contains(EventKey::Trigger)) << c.type;
    if (c.command.empty()) {
      EXPECT_THAT(ran, IsEmpty()) << c.type;
    } else {
      EXPECT_THAT(
          ran, ElementsAre(door->UID() + ": " + c.command + " " + door->UID()))
          << c.type << " rests open: " << c.restsOpen;
    }
  }
}

TEST_F(EventHandlerTest, TriggeredDoorClosesItselfOnBothSides) {
  {
    std::lock_guard lock(BWL);
    RegisterCommandHandlers();  // the real OPEN and CLOSE
  }
  ThingPtr yard = Location("a yard");
  room->Ref.Set(RefKey::East, yard);
  yard->Ref.Set(RefKey::West, room);
  ThingPtr ann = Player("Ann", yard);
  ThingPtr door = Item("door", room);
  Add(yard->In, door);
  // The door is its own actor and at home in the room, so the far side is found by following this
  // exit: E leads through the room's East to the yard, where Ann hears it.
  door->As.Set(AsKey::Blocker, "E");
  door->As.Set(AsKey::TheName, "the door");
  door->As.Set(AsKey::UTheName, "The door");
  door->As.Set(AsKey::TriggerType, "BLOCKER");
  // Open without Open_ means open now but closed at rest, so the trigger picks CLOSE.
  door->SetFlag(IsKey::Open);
  door->Int.Set(IntKey::TriggerAfter, 5 * kSecond);

  Fire(door, EventKey::Trigger);
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
  EXPECT_THAT(Told(bob), ::testing::HasSubstr("The door closes."));
  EXPECT_THAT(Told(ann), ::testing::HasSubstr("The door closes."));
  // Back at rest: no further trigger is due.
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
}

// Goes through the clock, unlike the tests that call Fire: Schedule takes the delay from
// ResetAfter, and 90 seconds later the reset runs by itself.
TEST_F(EventHandlerTest, FiredTimerRunsItsHandler) {
  ThingPtr ball = OutOfPlay(room, "ball");
  ball->Int.Set(IntKey::ResetAfter, 90 * kSecond);
  {
    std::lock_guard lock(BWL);
    ball->Schedule(EventKey::Reset);
  }
  Advance(std::chrono::seconds(90));
  EXPECT_TRUE(room->In.contains(ball->UID()));
  EXPECT_FALSE(ball->Event.contains(EventKey::Reset));
  EXPECT_EQ(Notice("You notice a ball you didn't see before."), Told(bob));
}

}  // namespace
}  // namespace tarnvel::core
