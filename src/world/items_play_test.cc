// Plays the item commands against the things of the bundled world, with
// their timers on the test's clock: a respawning apple is picked and grows
// back, a self-closing door is opened and shuts again in front of the
// players on both sides, each when its own timing in the zone files says.
// The rest of the world lives on meanwhile (creatures act, others talk), so
// the players are expected to be told these things among others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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
using core::EventKey;
using core::IntKey;
using core::IsKey;
using core::RefKey;
using core::ThingPtr;
using std::chrono::nanoseconds;
using test::Done;
using test::Notice;
using test::Refused;
using ::testing::Contains;

class ItemsPlay : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Loaded with the test's clock set, so that the world's own timers run
    // on it too.
    world_.emplace(kBundled);
    CaptureLog();
  }

  void TearDown() override {
    world_.reset();
    GameTest::TearDown();
  }

  // A connected player in the world standing in the location with this
  // reference.
  ThingPtr Player(std::string_view name, std::string_view at) {
    ThingPtr where = world_->Location(at);
    EXPECT_TRUE(where) << at;
    ThingPtr p = GameTest::Player(name, where);
    p->Any.Set(AnyKey::Body, {"HEAD", "HAND", "HAND", "FINGER"});
    core::Add(core::Players, p);
    return p;
  }

  // The thing with this full reference ("WOOD:APPLE") in location's In.
  ThingPtr Thing(std::string_view at, std::string_view ref) {
    ThingPtr where = world_->Location(at);
    if (!where) return nullptr;
    for (const auto& [uid, t] : where->In) {
      if (t->As[AsKey::Ref] == ref) return t;
    }
    return nullptr;
  }

  // Moves the clock to just before t's pending event e, checks that still
  // is holds, then on to the event itself.
  template <typename Pred>
  void AdvanceThrough(const ThingPtr& t, EventKey e, Pred still) {
    const nanoseconds left = TimeLeft(t, e);
    ASSERT_GT(left.count(), 0);
    Advance(left - nanoseconds(1));
    EXPECT_TRUE(still()) << "before it is due";
    Advance(nanoseconds(1));
  }

  std::optional<LoadedWorld> world_;
};

TEST_F(ItemsPlay, ThePickedAppleGrowsBack) {
  const ThingPtr apple = Thing("WOOD:ORCHARD", "WOOD:APPLE");
  ASSERT_TRUE(apple);
  ASSERT_TRUE(apple->HasFlag(IsKey::Spawnable));
  const ThingPtr tester = Player("Tester", "WOOD:ORCHARD");

  EXPECT_EQ(Done("You get the red apple."), Run(tester, "GET APPLE"));
  ASSERT_EQ(1u, tester->In.size());
  EXPECT_NE(apple, tester->In.begin()->second);

  const ThingPtr orchard = world_->Location("WOOD:ORCHARD");
  AdvanceThrough(apple, EventKey::Reset,
                 [&] { return !orchard->In.contains(apple->UID()); });
  EXPECT_TRUE(orchard->In.contains(apple->UID()));
  EXPECT_THAT(Messages(tester),
              Contains(Notice("An apple drops from a branch and lands in the "
                              "grass with a soft thump.")));
  EXPECT_EQ(1u, tester->In.size()) << "the copy stays with the player";
}

TEST_F(ItemsPlay, TheInnDoorShutsItselfBehindThePlayer) {
  const ThingPtr door = Thing("TOWN:INNYARD", "TOWN:INNDOOR");
  ASSERT_TRUE(door);
  const ThingPtr tester = Player("Tester", "TOWN:INNYARD");
  const ThingPtr inside = Player("Watcher", "TOWN:INN");

  EXPECT_EQ(Done("You open the stout oak door."), Run(tester, "OPEN DOOR"));
  EXPECT_EQ(Notice("The stout oak door opens."), Told(inside));

  AdvanceThrough(door, EventKey::Trigger,
                 [&] { return door->HasFlag(IsKey::Open); });
  EXPECT_FALSE(door->HasFlag(IsKey::Open));
  // Closed by the door itself: nobody is told "You close".
  EXPECT_THAT(Messages(tester), Contains(Notice("The stout oak door closes.")));
  EXPECT_THAT(Messages(inside), Contains(Notice("The stout oak door closes.")));
}

TEST_F(ItemsPlay, ALoafTakenFromTheBakersBasketIsBakedAgain) {
  const ThingPtr basket = Thing("TOWN:BAKERY", "TOWN:BASKET");
  ASSERT_TRUE(basket);
  ThingPtr loaf;
  for (const auto& [uid, t] : basket->In) {
    if (t->As[AsKey::Ref] == "TOWN:LOAF") loaf = t;
  }
  ASSERT_TRUE(loaf);
  const ThingPtr tester = Player("Tester", "TOWN:BAKERY");
  const ThingPtr other = Player("Other", "TOWN:BAKERY");

  EXPECT_EQ(Done("You take the crusty loaf out of the bread basket."),
            Run(tester, "TAKE LOAF FROM BASKET"));
  EXPECT_EQ(Notice("Tester takes something out of the bread basket."),
            Told(other));
  EXPECT_EQ(Refused("This basket is for bread, not for your odds and ends."),
            Run(tester, "PUT LOAF INTO BASKET"));

  AdvanceThrough(loaf, EventKey::Reset,
                 [&] { return !basket->In.contains(loaf->UID()); });
  EXPECT_TRUE(basket->In.contains(loaf->UID()));
  const std::string baked =
      Notice("Hobb slides a fresh loaf out of the oven and into the basket.");
  EXPECT_THAT(Messages(tester), Contains(baked));
  EXPECT_THAT(Messages(other), Contains(baked));
}

TEST_F(ItemsPlay, TheSmithsSwordAndHelmetAreWieldedAndWorn) {
  const ThingPtr tester = Player("Tester", "TOWN:SMITHY");
  Run(tester, "GET SWORD HELMET");
  const struct {
    std::string line, told;
  } steps[] = {
      {"WIELD SWORD", Done("You wield the short sword.")},
      {"WEAR HELMET", Done("You wear the iron helmet.")},
      {"WEAR SWORD", Refused("The short sword isn't something you can wear.")},
      {"DROP SWORD", Refused("You can't drop the short sword while using it.")},
      {"REMOVE HELMET", Done("You stop wearing the iron helmet.")},
      {"REMOVE SWORD", Done("You stop wielding the short sword.")},
      {"DROP SWORD", Done("You drop the short sword.")},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(step.told, Run(tester, step.line)) << step.line;
  }
  EXPECT_THAT(tester->Any[AnyKey::Body], ::testing::UnorderedElementsAre(
                                             "HEAD", "HAND", "HAND", "FINGER"));
}

}  // namespace
}  // namespace tarnvel::world
