#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/event.h"
#include "core/state.h"
#include "core/test_scene.h"

namespace tarnvel::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int64_t kSecond = 1'000'000'000;

// The commands the recording handler ran, as "actor-uid: CMD WORDS".
std::vector<std::string> ran;

void record(state& s) {
  std::string line = s.actor->UID() + ": " + s.cmd;
  for (const auto& w : s.word) line += " " + w;
  ran.push_back(line);
}

class EventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(BWL);
    log::SetSink([](std::string_view) {});
    RegisterCommandHandlers();
    for (auto w : {"OPEN", "CLOSE", "$PING", "$PONG"})
      commandHandlers[w] = record;
    ran.clear();
    saved = cfg;
    room = world.Location();
    bob = world.Player(room, "BOB");
  }
  void TearDown() override {
    cfg = saved;
    log::SetSink({});
  }

  // Runs a scripted command as t the way a fired timer does.
  void Fire(const ThingPtr& t, std::string_view command) {
    std::lock_guard lock(BWL);
    Script(t, command);
  }

  // A thing waiting in holder's Out, as junking or spawning leaves it.
  ThingPtr OutOfPlay(const ThingPtr& holder, std::string_view name,
                     std::initializer_list<std::string_view> aliases) {
    ThingPtr t = world.Item(nullptr, name, aliases);
    Add(holder->Out, t);
    t->Ref.Set(RefKey::Where, holder);
    return t;
  }

  Settings saved;
  testing::Scene world;
  ThingPtr room, bob;
};

TEST_F(EventHandlerTest, ResetBringsThingBackAndTellsByOnReset) {
  struct Case {
    bool present;
    std::string onReset;
    std::string told;
  };
  const Case cases[] = {
      {false, "", "\n\x1b[33mYou notice a ball you didn't see before."},
      {true, "A ball rolls in.", "\n\x1b[33mA ball rolls in."},
      {true, "", ""},
  };
  for (const auto& c : cases) {
    ThingPtr ball = OutOfPlay(room, "a ball", {"BALL"});
    if (c.present) ball->As.Set(AsKey::OnReset, c.onReset);
    Fire(ball, "$RESET");
    EXPECT_TRUE(room->In.contains(ball->UID())) << "OnReset: " << c.onReset;
    EXPECT_FALSE(room->Out.contains(ball->UID())) << "OnReset: " << c.onReset;
    EXPECT_EQ(c.told, world.Text(bob)) << "OnReset: " << c.onReset;
  }
}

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
  ThingPtr ann = world.Player(room, "ANN");
  for (const auto& c : cases) {
    ThingPtr holder = room;
    if (c.holderOfBag == "player") holder = bob;
    if (c.holderOfBag == "chest") {
      holder = world.Item(room, "a chest", {"CHEST"});
      holder->SetFlag(IsKey::Container);
    }
    ThingPtr bag = world.Item(holder, "a bag", {"BAG"});
    bag->SetFlag(IsKey::Container);
    ThingPtr apple = OutOfPlay(bag, "an apple", {"APPLE"});
    if (c.hasOnReset) apple->As.Set(AsKey::OnReset, "An apple appears.");

    Fire(apple, "$RESET");
    std::string where =
        c.holderOfBag + " OnReset " + std::to_string(c.hasOnReset);
    EXPECT_TRUE(bag->In.contains(apple->UID())) << where;
    EXPECT_EQ(c.roomTold ? "\n\x1b[33mAn apple appears." : "", world.Text(ann))
        << where;
    EXPECT_EQ(c.bobTold ? "\n\x1b[33mAn apple appears." : "", world.Text(bob))
        << where;
  }
}

TEST_F(EventHandlerTest, WaitingBagComesBackAfterItsContents) {
  ThingPtr bag = OutOfPlay(room, "a bag", {"BAG"});
  bag->SetFlag(IsKey::Container | IsKey::Wait);
  bag->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  ThingPtr apple = OutOfPlay(bag, "an apple", {"APPLE"});
  ThingPtr pear = OutOfPlay(bag, "a pear", {"PEAR"});

  Fire(bag, "$RESET");
  EXPECT_TRUE(room->Out.contains(bag->UID()));

  Fire(apple, "$RESET");
  EXPECT_TRUE(bag->In.contains(apple->UID()));
  EXPECT_FALSE(bag->Event.contains(EventKey::Reset));

  Fire(pear, "$RESET");
  EXPECT_TRUE(bag->In.contains(pear->UID()));
  // The last of the contents is back: the bag's own reset is due.
  EXPECT_TRUE(bag->Event.contains(EventKey::Reset));
  EXPECT_TRUE(room->Out.contains(bag->UID()));
  EXPECT_EQ("", world.Text(bob));

  Fire(bag, "$RESET");
  EXPECT_TRUE(room->In.contains(bag->UID()));
  EXPECT_FALSE(bag->Event.contains(EventKey::Reset));
  EXPECT_EQ("\n\x1b[33mYou notice a bag you didn't see before.",
            world.Text(bob));
}

TEST_F(EventHandlerTest, ResetHealsAndRestartsActions) {
  ThingPtr goblin = OutOfPlay(room, "a goblin", {"GOBLIN"});
  goblin->SetFlag(IsKey::NPC);
  goblin->Int.Set(IntKey::HealthCurrent, 3);
  goblin->Int.Set(IntKey::HealthMaximum, 10);
  goblin->Int.Set(IntKey::ActionAfter, 30 * kSecond);
  goblin->Any.At(AnyKey::OnAction).push_back("$PING");
  Fire(goblin, "$RESET");
  EXPECT_EQ(10, goblin->Int[IntKey::HealthCurrent]);
  EXPECT_FALSE(goblin->Event.contains(EventKey::Health));
  EXPECT_TRUE(goblin->Event.contains(EventKey::Action));
}

TEST_F(EventHandlerTest, ResetOfThingNotOutOfPlayChangesNothing) {
  ThingPtr ball = world.Item(room, "a ball", {"BALL"});
  Fire(ball, "$RESET");
  EXPECT_TRUE(room->In.contains(ball->UID()));
  EXPECT_TRUE(room->Out.empty());
  EXPECT_EQ("", world.Text(bob));
}

TEST_F(EventHandlerTest, CleanupTellsAndJunks) {
  struct Case {
    bool present;
    std::string onCleanup;
    std::string told;
  };
  const Case cases[] = {
      {false, "",
       "\n\x1b[33mYou thought you noticed a cup here, but you can't see it "
       "now."},
      {true, "The cup crumbles.", "\n\x1b[33mThe cup crumbles."},
      {true, "", ""},
  };
  for (const auto& c : cases) {
    ThingPtr cup = world.Item(room, "a cup", {"CUP"});
    cup->Ref.Set(RefKey::Origin, room);
    if (c.present) cup->As.Set(AsKey::OnCleanup, c.onCleanup);
    Fire(cup, "$CLEANUP");
    EXPECT_EQ(c.told, world.Text(bob)) << "OnCleanup: " << c.onCleanup;
    // With an origin it waits there to reset.
    EXPECT_TRUE(room->Out.contains(cup->UID())) << "OnCleanup: " << c.onCleanup;
    EXPECT_FALSE(room->In.contains(cup->UID())) << "OnCleanup: " << c.onCleanup;
  }
}

TEST_F(EventHandlerTest, CleanupDestroysThingWithoutOrigin) {
  ThingPtr cup = world.Item(room, "a cup", {"CUP"});
  std::string uid = cup->UID();
  Fire(cup, "$CLEANUP");
  EXPECT_TRUE(cup->HasFlag(IsKey::Freed));
  // Freed by its own command: the parser does not give it its alias back.
  EXPECT_FALSE(cup->As.Has(AsKey::DynamicAlias));
  EXPECT_FALSE(room->In.contains(uid));
  EXPECT_FALSE(room->Out.contains(uid));
}

TEST_F(EventHandlerTest, CleanupInContainerIsSilent) {
  ThingPtr chest = world.Item(room, "a chest", {"CHEST"});
  chest->SetFlag(IsKey::Container);
  ThingPtr cup = world.Item(chest, "a cup", {"CUP"});
  Fire(cup, "$CLEANUP");
  EXPECT_EQ("", world.Text(bob));
  EXPECT_TRUE(cup->HasFlag(IsKey::Freed));
  EXPECT_TRUE(chest->In.empty());
}

TEST_F(EventHandlerTest, CrowdedLocationHearsNothingButCleanupStillJunks) {
  cfg.crowdSize = 2;
  ThingPtr ann = world.Player(room, "ANN");
  ThingPtr cup = world.Item(room, "a cup", {"CUP"});
  Fire(cup, "$CLEANUP");
  EXPECT_TRUE(cup->HasFlag(IsKey::Freed));
  EXPECT_FALSE(room->In.contains(cup->UID()));

  ThingPtr ball = OutOfPlay(room, "a ball", {"BALL"});
  Fire(ball, "$RESET");
  EXPECT_TRUE(room->In.contains(ball->UID()));
  EXPECT_EQ("", world.Text(bob));
  EXPECT_EQ("", world.Text(ann));
}

TEST_F(EventHandlerTest, ActionRunsOneOfItsCommandsAndSchedulesTheNext) {
  ThingPtr goblin = world.Item(room, "a goblin", {"GOBLIN"});
  goblin->SetFlag(IsKey::NPC);
  goblin->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  goblin->Any.At(AnyKey::OnAction) = {"$PING", "$PONG"};
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    ran.clear();
    Fire(goblin, "$ACTION");
    ASSERT_EQ(1u, ran.size());
    seen.insert(ran[0]);
    EXPECT_TRUE(goblin->Event.contains(EventKey::Action));
  }
  EXPECT_EQ((std::set<std::string>{goblin->UID() + ": $PING",
                                   goblin->UID() + ": $PONG"}),
            seen);
}

TEST_F(EventHandlerTest, ActionPausesWhileFightingOrWithNothingToDo) {
  ThingPtr goblin = world.Item(room, "a goblin", {"GOBLIN"});
  goblin->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  goblin->Any.At(AnyKey::OnAction) = {"$PING"};
  goblin->Any.At(AnyKey::Opponents) = {bob->UID()};
  goblin->Schedule(EventKey::Action);
  Fire(goblin, "$ACTION");
  EXPECT_THAT(ran, ElementsAre(goblin->UID() + ": $PING"));
  EXPECT_FALSE(goblin->Event.contains(EventKey::Action));

  ThingPtr rock = world.Item(room, "a rock", {"ROCK"});
  rock->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  rock->Schedule(EventKey::Action);
  Fire(rock, "$ACTION");
  EXPECT_FALSE(rock->Event.contains(EventKey::Action));
  EXPECT_EQ(1u, ran.size());
}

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
    ThingPtr door = world.Item(room, "a door", {"DOOR"});
    door->As.Set(AsKey::TriggerType, c.type);
    if (c.restsOpen) door->SetFlag(IsKey::Open_);
    door->Int.Set(IntKey::TriggerAfter, 5 * kSecond);
    door->Schedule(EventKey::Trigger);
    Fire(door, "$TRIGGER");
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
  ThingPtr yard = world.Location("a yard");
  room->Ref.Set(RefKey::East, yard);
  yard->Ref.Set(RefKey::West, room);
  ThingPtr ann = world.Player(yard, "ANN");
  ThingPtr door = world.Item(room, "a door", {"DOOR"});
  Add(yard->In, door);
  door->As.Set(AsKey::Blocker, "E");
  door->As.Set(AsKey::TheName, "the door");
  door->As.Set(AsKey::UTheName, "The door");
  door->As.Set(AsKey::TriggerType, "BLOCKER");
  door->SetFlag(IsKey::Open);
  door->Int.Set(IntKey::TriggerAfter, 5 * kSecond);

  Fire(door, "$TRIGGER");
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
  EXPECT_THAT(world.Text(bob), ::testing::HasSubstr("The door closes."));
  EXPECT_THAT(world.Text(ann), ::testing::HasSubstr("The door closes."));
  // Back at rest: no further trigger is due.
  EXPECT_FALSE(door->Event.contains(EventKey::Trigger));
}

TEST_F(EventHandlerTest, FiredTimerRunsItsHandler) {
  asio::io_context io;
  {
    std::lock_guard lock(BWL);
    SetTimerExecutor(io.get_executor());
  }
  ThingPtr ball = OutOfPlay(room, "a ball", {"BALL"});
  ball->Int.Set(IntKey::ResetAfter, 1'000'000);  // 1 ms
  {
    std::lock_guard lock(BWL);
    ball->Schedule(EventKey::Reset);
  }
  io.run_for(std::chrono::seconds(2));
  {
    std::lock_guard lock(BWL);
    SetTimerExecutor(asio::any_io_executor());
    EXPECT_TRUE(room->In.contains(ball->UID()));
    EXPECT_FALSE(ball->Event.contains(EventKey::Reset));
  }
  EXPECT_EQ("\n\x1b[33mYou notice a ball you didn't see before.",
            world.Text(bob));
}

}  // namespace
}  // namespace tarnvel::core
