#include "core/combat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_world.h"

namespace tarnvel::core {
namespace {

using ::testing::ElementsAre;

class StopCombatTest : public TestWorld {
 protected:
  // A creature with idle actions, fighting the given opponents and driving
  // rounds against the first of them.
  ThingPtr Fighter(const std::vector<ThingPtr>& opponents) {
    ThingPtr f = Make("a goblin", IsKey::NPC);
    f->Int.Set(IntKey::ActionAfter, 60 * kSecond);
    for (const ThingPtr& o : opponents) {
      f->Any.At(AnyKey::Opponents).push_back(o->UID());
    }
    if (!opponents.empty()) f->Ref.Set(RefKey::Opponent, opponents.front());
    f->Int.Set(IntKey::CombatAfter, 3 * kSecond);
    f->Schedule(EventKey::Combat);
    return f;
  }

  static void ExpectIdle(const ThingPtr& f) {
    EXPECT_FALSE(f->Any.Has(AnyKey::Opponents));
    EXPECT_FALSE(f->Ref.Has(RefKey::Opponent));
    EXPECT_FALSE(f->Event.contains(EventKey::Combat));
    EXPECT_EQ(0, f->Int[IntKey::CombatDueIn]);
  }
};

TEST_F(StopCombatTest, OneOfSeveralOpponentsLeavesTheFightGoingOn) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr ann = Make("Ann", IsKey::Player);
  ThingPtr f = Fighter({bob, ann, bob});

  stopCombat(f, bob);

  EXPECT_THAT(f->Any[AnyKey::Opponents], ElementsAre(ann->UID(), bob->UID()));
  EXPECT_EQ(bob, f->Ref[RefKey::Opponent]);
  EXPECT_TRUE(f->Event.contains(EventKey::Combat));
  EXPECT_FALSE(f->Event.contains(EventKey::Action));
}

TEST_F(StopCombatTest, LastOpponentEndsTheFightAndResumesIdleActions) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr f = Fighter({bob});

  stopCombat(f, bob);

  ExpectIdle(f);
  EXPECT_TRUE(f->Event.contains(EventKey::Action));
}

TEST_F(StopCombatTest, NoOpponentEndsEveryFight) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr ann = Make("Ann", IsKey::Player);
  ThingPtr f = Fighter({bob, ann});

  stopCombat(f, nullptr);

  ExpectIdle(f);
  EXPECT_TRUE(f->Event.contains(EventKey::Action));
}

TEST_F(StopCombatTest, StrangerIsIgnoredWhileOthersAreFought) {
  ThingPtr bob = Make("Bob", IsKey::Player);
  ThingPtr stranger = Make("Eve", IsKey::Player);
  ThingPtr f = Fighter({bob});

  stopCombat(f, stranger);

  EXPECT_THAT(f->Any[AnyKey::Opponents], ElementsAre(bob->UID()));
  EXPECT_TRUE(f->Event.contains(EventKey::Combat));
}

TEST_F(StopCombatTest, PlayerWithoutActionTimingGetsNoActionEvent) {
  ThingPtr goblin = Make("a goblin", IsKey::NPC);
  ThingPtr p = Make("Bob", IsKey::Player);
  p->Any.At(AnyKey::Opponents).push_back(goblin->UID());

  stopCombat(p, goblin);

  ExpectIdle(p);
  EXPECT_TRUE(p->Event.empty());
}

}  // namespace
}  // namespace tarnvel::core
