// Walks a player through the bundled world with the game's own commands, to
// show that its doors, barriers, zone links, containers and vetoes behave as
// their descriptions promise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/thing.h"
#include "support/game_fixture.h"
#include "world/test_load.h"

namespace tarnvel::world {
namespace {

using core::AnyKey;
using core::AsKey;
using core::IntKey;
using core::RefKey;
using core::ThingPtr;
using ::testing::HasSubstr;

// Each test starts with one player on the market square of a freshly loaded world and mostly types
// commands through Do. State such as open doors and wielded things carries over from step to step
// within a test, so the order of its lines matters.
class Play : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    world_.emplace(kBundled);
    // Loading ends by resetting the log sink to null, so a sink installed before it would be lost.
    CaptureLog();
    player_ = Player("Tester");
    player_->Any.Set(AnyKey::Body,
                     {"HEAD", "BACK", "HAND", "HAND", "FINGER", "FINGER"});
    player_->Int.Set(IntKey::HealthCurrent, 30);
    player_->Int.Set(IntKey::HealthMaximum, 30);
    // LoadedWorld took its baseline thing count before this player existed. Its destructor frees
    // whoever is in Players and then expects that count again, so the player has to be listed
    // here.
    core::Add(core::Players, player_);
    Enter("TOWN:SQUARE");
  }

  void TearDown() override {
    player_ = nullptr;
    world_.reset();
    GameTest::TearDown();
  }

  // Puts the player straight into a location without a command, so no exit, door or barrier is
  // consulted. Where and the location's Who must agree, hence both are changed. The first call
  // finds no Where and skips the removal. For an unknown reference the assertion leaves only this
  // helper: the player stays put and the test runs on.
  void Enter(std::string_view ref) {
    ThingPtr to = world_->Location(ref);
    ASSERT_TRUE(to) << ref;
    if (ThingPtr from = player_->Ref[RefKey::Where]) {
      from->Who.erase(player_->UID());
    }
    player_->Ref.Set(RefKey::Where, to);
    core::Add(to->Who, player_);
  }

  // Runs line as the player typed it and returns what the player is told,
  // without colour sequences.
  std::string Do(std::string_view line) {
    std::string said = Run(player_, line);
    // A colour change in the middle of a sentence would otherwise split the text that HasSubstr
    // looks for.
    RE2::GlobalReplace(&said, "\x1b\\[[0-9;]*m", "");
    return said;
  }

  std::string Here() const {
    return player_->Ref[RefKey::Where]->As[AsKey::Ref];
  }

  // Optional so that SetUp can load it after the base fixture is ready and TearDown can free it
  // before that fixture goes.
  std::optional<LoadedWorld> world_;
  ThingPtr player_;
};

// Both closed ways are tried twice, first refused and then after OPEN, which shows that it is the
// door that decides.
TEST_F(Play, TheInnDoorMustBeOpenedAndTheCellarLeadsIntoTheMine) {
  EXPECT_THAT(Do("LOOK"), HasSubstr("Market Square"));
  Do("E");
  ASSERT_EQ(Here(), "TOWN:INNYARD");
  EXPECT_THAT(Do("E"), HasSubstr("the stout oak door is blocking your way"));
  EXPECT_THAT(Do("OPEN DOOR"), HasSubstr("You open the stout oak door."));
  Do("E");
  ASSERT_EQ(Here(), "TOWN:INN");
  Do("D");
  ASSERT_EQ(Here(), "TOWN:CELLAR");
  EXPECT_THAT(Do("D"), HasSubstr("blocking your way"));
  Do("OPEN TRAPDOOR");
  Do("D");
  EXPECT_EQ(Here(), "MINE:SMUGGLERS");
  Do("U");
  EXPECT_EQ(Here(), "TOWN:CELLAR");
}

TEST_F(Play, BarriersStopOnlyWhomTheyAreMeantFor) {
  Do("W");
  ASSERT_EQ(Here(), "TOWN:BAKERY");
  EXPECT_THAT(Do("S"), HasSubstr("the cat flap is blocking your way"));
  Enter("TOWN:GREEN");
  Do("E");
  EXPECT_EQ(Here(), "TOWN:SHEEPFOLD");  // the fold keeps in sheep only
  Do("W");
  EXPECT_EQ(Here(), "TOWN:GREEN");
  Do("N");
  EXPECT_EQ(Here(), "TOWN:LANE");  // the fence keeps in geese only
}

TEST_F(Play, ZoneLinksJoinTownWoodAndMine) {
  Enter("TOWN:NGATE");
  Do("N");
  ASSERT_EQ(Here(), "WOOD:EDGE");
  // The steps are not checked one by one, so a wrong turn shows only in the final location.
  for (const char* step : {"N", "N", "E", "N", "E"}) Do(step);
  EXPECT_EQ(Here(), "MINE:ADIT");
  Enter("TOWN:SGATE");
  Do("SW");
  EXPECT_EQ(Here(), "WOOD:FORD");
  Do("NE");
  EXPECT_EQ(Here(), "TOWN:SGATE");
}

// The sword from the smithy is still wielded in the mine, which is why the mattock is refused
// until REMOVE SWORD. The lantern then has to wait for REMOVE MATTOCK in the same way.
TEST_F(Play, ContainersVetoesAndEquipment) {
  Do("W");
  EXPECT_THAT(Do("GET BASKET"), HasSubstr("curdle milk"));
  EXPECT_THAT(Do("TAKE LOAF FROM BASKET"), HasSubstr("You take"));
  Enter("TOWN:SMITHY");
  EXPECT_THAT(Do("GET ANVIL"), HasSubstr("nailed to the world"));
  Do("GET SWORD");
  Do("GET HELMET");
  EXPECT_THAT(Do("WIELD SWORD"), HasSubstr("You wield the short sword."));
  EXPECT_THAT(Do("WEAR HELMET"), HasSubstr("You wear the iron helmet."));
  Enter("MINE:STORE");
  Do("GET MATTOCK");
  EXPECT_THAT(Do("WIELD MATTOCK"), HasSubstr("while wielding"));
  Do("REMOVE SWORD");
  EXPECT_THAT(Do("WIELD MATTOCK"), HasSubstr("You wield the heavy mattock."));
  Enter("WOOD:HUT");
  EXPECT_THAT(Do("TAKE LANTERN FROM CHEST"), HasSubstr("horn lantern"));
  EXPECT_THAT(Do("HOLD LANTERN"), HasSubstr("You are incapable of holding"));
  Do("REMOVE MATTOCK");
  EXPECT_THAT(Do("HOLD LANTERN"), HasSubstr("You hold the horn lantern."));
}

// The same command is tried in two places, so that a refusal everywhere would not pass for the
// shrine's veto.
TEST_F(Play, TheShrineForbidsFighting) {
  Enter("TOWN:TEMPLE");
  EXPECT_THAT(Do("HIT WICK"), HasSubstr("your anger drains away"));
  Enter("WOOD:HOLLOW");
  EXPECT_THAT(Do("HIT BOAR"), HasSubstr("You attack"));
}

TEST_F(Play, ThingsCanBeRead) {
  EXPECT_THAT(Do("READ BOARD"), HasSubstr("answering to Pudding"));
  Enter("WOOD:TOR");
  EXPECT_THAT(Do("READ CAIRN"), HasSubstr("first Delvers"));
}

}  // namespace
}  // namespace tarnvel::world
