// Fights the goose of the bundled world's village green to its death at the
// game's own timings, on the test's clock: the rounds a few seconds apart,
// the corpse that lies its minute and turns to dust, the goose that comes
// back whole minutes later, and the player who heals meanwhile. The rest of
// the world lives on around them, so the players are expected to be told
// these things among others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/player_assembly.h"
#include "core/thing.h"
#include "support/game_fixture.h"
#include "world/test_load.h"

namespace tarnvel::world {
namespace {

using core::AsKey;
using core::EventKey;
using core::IntKey;
using core::ThingPtr;
using std::chrono::nanoseconds;
using test::Done;
using test::Notice;
using test::Refused;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kGoose =
    "A large white goose with an orange beak and a mean, knowing eye. It "
    "hisses at anything that comes near, including other geese.";

// How the fight went, as the attacker was told it.
struct Fight {
  bool killed = false;
  int dealt = 0;  // hit points taken from the goose
  int taken = 0;  // hit points the goose took from the attacker
  int rounds = 0;
  std::string watched;  // what Bob, looking on, was told meanwhile
};

class GooseFight : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Loaded with the test's clock set, so that the world's own timers run
    // on it too.
    world_.emplace(kBundled);
    CaptureLog();
    green_ = world_->Location("TOWN:GREEN");
    ASSERT_TRUE(green_);
    for (const auto& [uid, t] : green_->In) {
      if (t->As[AsKey::Ref] == "TOWN:GOOSE") goose_ = t;
    }
    ASSERT_TRUE(goose_);
    ann_ = Character("Ann");
    bob_ = Character("Bob");
  }

  void TearDown() override {
    ann_ = bob_ = goose_ = green_ = nullptr;
    world_.reset();
    GameTest::TearDown();
  }

  // A new character on the green, made as the front end makes one.
  ThingPtr Character(std::string_view name) {
    ThingPtr p = Player(name, green_);
    core::CreatePlayer(*p, "");
    core::Add(core::Players, p);
    return p;
  }

  // Ann attacks the goose and the clock runs from round to round until one
  // of the two is dead. Every round is exactly one of the two hit messages,
  // 2 to 4 damage each, a round duration after the one before.
  Fight FightToTheDeath() {
    Fight f;
    EXPECT_EQ(Done("You attack the white goose!"), Run(ann_, "HIT GOOSE"));
    f.watched = Told(bob_);
    EXPECT_THAT(f.watched, HasSubstr(Notice("Ann attacks the white goose!")));
    while (!f.killed && f.rounds < 100) {
      EXPECT_EQ(std::chrono::seconds(3), TimeLeft(ann_, EventKey::Combat));
      Advance(TimeLeft(ann_, EventKey::Combat));
      ++f.rounds;
      f.killed = !green_->In.contains(goose_->UID());
      playedRound(Told(ann_), f);
      f.watched += Told(bob_);
    }
    return f;
  }

  ThingPtr green_, goose_, ann_, bob_;
  std::optional<LoadedWorld> world_;

 private:
  // Reads one round from what Ann was told in it.
  void playedRound(const std::string& told, Fight& f) {
    for (int d = 2; d <= 4; ++d) {
      const std::string dt = " doing " + std::to_string(d) + " damage.";
      if (told.find(Done("You hit the white goose" + dt)) !=
          std::string::npos) {
        f.dealt += d;
        EXPECT_EQ(f.killed,
                  told.find("\nYou kill a white goose!") != std::string::npos)
            << told;
        return;
      }
      if (told.find(Refused("The white goose hits you" + dt)) !=
          std::string::npos) {
        f.taken += d;
        EXPECT_FALSE(f.killed) << told;
        return;
      }
    }
    ADD_FAILURE() << "round " << f.rounds
                  << " told Ann neither hit: " << testing::PrintToString(told);
  }
};

TEST_F(GooseFight, CorpseTurnsToDustAfterItsMinuteAndTheGooseComesBackWhole) {
  const int maximum = goose_->Int[IntKey::HealthMaximum];
  const Fight fight = FightToTheDeath();
  ASSERT_TRUE(fight.killed);
  // A hurt goose heals while it fights, so it may need more.
  EXPECT_GE(fight.dealt, maximum) << "the goose died with hit points left";
  EXPECT_THAT(fight.watched,
              HasSubstr(Notice("Ann hits a white goose.\nAnn kills a white "
                               "goose!")));
  // The damage of each blow is for the two fighters alone.
  EXPECT_THAT(fight.watched, Not(HasSubstr("damage")));

  // The goose is out of play; its corpse lies where it fell.
  EXPECT_TRUE(green_->Out.contains(goose_->UID()));
  ThingPtr corpse;
  for (const auto& [uid, t] : green_->In) {
    if (t->As[AsKey::Name] == "the corpse of a white goose") corpse = t;
  }
  ASSERT_TRUE(corpse);
  EXPECT_EQ(std::chrono::minutes(1), TimeLeft(corpse, EventKey::Cleanup));
  EXPECT_EQ(Done("You examine the corpse of a white goose.\n\033[0m") +
                std::string(kGoose),
            Run(bob_, "EXAMINE CORPSE"));

  // Ann heals, as every new character does, already while she fights.
  ASSERT_GT(fight.taken, 0) << "the goose never struck: pick another seed";
  const int64_t left = ann_->Int[IntKey::HealthCurrent];
  EXPECT_GE(left, 30 - fight.taken);
  ASSERT_LT(left, 30) << "healed during the fight: pick another seed";
  std::vector<std::string> annTold, bobTold;
  auto listen = [&] {
    for (std::string& m : Messages(ann_)) annTold.push_back(std::move(m));
    for (std::string& m : Messages(bob_)) bobTold.push_back(std::move(m));
  };

  const ThingPtr at = corpse;
  Advance(TimeLeft(corpse, EventKey::Cleanup) - nanoseconds(1));
  EXPECT_TRUE(green_->In.contains(at->UID())) << "dust before its minute";
  Advance(nanoseconds(1));
  EXPECT_FALSE(green_->In.contains(at->UID()));
  EXPECT_TRUE(at->HasFlag(core::IsKey::Freed));
  corpse = nullptr;
  listen();
  const std::string dust = Notice("The corpse of a white goose turns to dust.");
  EXPECT_THAT(annTold, Contains(dust));
  EXPECT_THAT(bobTold, Contains(dust));
  EXPECT_EQ(Refused("You see no 'CORPSE' to examine."),
            Run(bob_, "EXAMINE CORPSE"));

  // Minutes later (its zone says five to seven) the goose is back where it
  // was, whole again.
  const nanoseconds out = TimeLeft(goose_, EventKey::Reset);
  EXPECT_GE(out + std::chrono::minutes(1), std::chrono::minutes(5));
  EXPECT_LE(out + std::chrono::minutes(1), std::chrono::minutes(7));
  Advance(out - nanoseconds(1));
  EXPECT_FALSE(green_->In.contains(goose_->UID())) << "back before its reset";
  Advance(nanoseconds(1));
  EXPECT_TRUE(green_->In.contains(goose_->UID()));
  EXPECT_EQ(maximum, goose_->Int[IntKey::HealthCurrent]);
  listen();
  const std::string back =
      Notice("You notice a white goose you didn't see before.");
  EXPECT_THAT(annTold, Contains(back));
  EXPECT_THAT(bobTold, Contains(back));
  EXPECT_THAT(Run(bob_, "EXAMINE GOOSE"), HasSubstr(std::string(kGoose)));

  // Ann was whole again long before, and was told so once.
  EXPECT_EQ(30, ann_->Int[IntKey::HealthCurrent]);
  EXPECT_EQ(1, std::ranges::count_if(annTold, [](const std::string& m) {
              return m.find(Done("You feel healthy.")) != std::string::npos;
            }));
  EXPECT_THAT(bobTold, Contains(Notice("Ann looks healthy.")));
}

}  // namespace
}  // namespace tarnvel::world
