#include "core/nesting.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/bwl.h"

namespace tarnvel::core {
namespace {

// Things, each listed in the In of the one before it.
std::vector<ThingPtr> Chain(int n) {
  std::vector<ThingPtr> chain;
  for (int i = 0; i < n; ++i) {
    chain.push_back(NewThing());
    if (i > 0) Add(chain[size_t(i) - 1]->In, chain.back());
  }
  return chain;
}

int Levels(const ThingPtr& t) { return core::Levels(*t); }

struct Refusal {
  ThingPtr holder, thing;
  NestingFault fault;
};

std::vector<Refusal> Limit(const std::vector<ThingPtr>& things) {
  std::vector<Refusal> out;
  LimitNesting(things, [&out](const ThingPtr& holder, const ThingPtr& thing,
                              NestingFault fault) {
    out.push_back({holder, thing, fault});
  });
  return out;
}

void FreeAll(const std::vector<ThingPtr>& things) {
  for (const ThingPtr& t : things) t->Free();
}

TEST(LimitNesting, KeepsTheUpperLevelsOfEveryTree) {
  std::lock_guard world(BWL);
  struct Case {
    int length, levels;
    size_t refused;
  };
  const Case cases[] = {
      {1, 1, 0},
      {kMaxNesting, kMaxNesting, 0},
      {kMaxNesting + 1, kMaxNesting, 1},
      {3 * kMaxNesting, kMaxNesting, 1},
  };
  for (const Case& c : cases) {
    auto chain = Chain(c.length);
    // Listed bottom first, so that the walk meets inner things before the
    // top that holds them.
    std::vector<ThingPtr> listed(chain.rbegin(), chain.rend());
    auto refused = Limit(listed);
    EXPECT_EQ(c.levels, Levels(chain[0])) << c.length;
    ASSERT_EQ(c.refused, refused.size()) << c.length;
    if (!refused.empty()) {
      EXPECT_EQ(chain[kMaxNesting - 1], refused[0].holder) << c.length;
      EXPECT_EQ(chain[kMaxNesting], refused[0].thing) << c.length;
      EXPECT_EQ(NestingFault::kTooDeep, refused[0].fault) << c.length;
    }
    FreeAll(chain);
  }
}

TEST(LimitNesting, BreaksLoopsOfAnyLength) {
  std::lock_guard world(BWL);
  for (int length : {1, 2, 3, kMaxNesting}) {
    auto chain = Chain(length);
    Add(chain.back()->Out, chain[0]);
    auto refused = Limit(chain);
    ASSERT_EQ(1u, refused.size()) << length;
    EXPECT_EQ(NestingFault::kLoop, refused[0].fault) << length;
    EXPECT_EQ(chain.back(), refused[0].holder) << length;
    EXPECT_EQ(chain[0], refused[0].thing) << length;
    EXPECT_TRUE(chain.back()->Out.empty()) << length;
    FreeAll(chain);
  }
}

TEST(LimitNesting, WalksAThingListedInSeveralHoldersAtItsHighestPlace) {
  std::lock_guard world(BWL);
  // A shared bag sits just below the top in one tree and at the last level
  // in the other: it keeps its contents where it fits, and only the link
  // that leads too deep is undone.
  auto deep = Chain(kMaxNesting - 1);
  auto top = NewThing(), bag = NewThing(), coin = NewThing();
  Add(top->In, bag);
  Add(deep.back()->In, bag);
  Add(bag->In, coin);
  std::vector<ThingPtr> all = deep;
  for (const auto& t : {top, bag, coin}) all.push_back(t);
  auto refused = Limit(all);
  ASSERT_EQ(1u, refused.size());
  EXPECT_EQ(bag, refused[0].holder);
  EXPECT_EQ(coin, refused[0].thing);
  EXPECT_EQ(kMaxNesting, Levels(deep[0]));
  FreeAll(all);
}

TEST(Nesting, CountsLevelsBelowAThingAndAboveAHolder) {
  std::lock_guard world(BWL);
  auto chain = Chain(5);
  chain[0]->SetFlag(IsKey::Location);
  for (size_t i = 1; i < chain.size(); ++i) {
    chain[i]->Ref.Set(RefKey::Where, chain[i - 1]);
  }
  auto coin = NewThing();
  Add(chain[2]->Out, coin);
  EXPECT_EQ(5, core::Levels(*chain[0]));
  EXPECT_EQ(3, core::Levels(*chain[2]));
  EXPECT_EQ(1, LevelsAbove(*chain[0]));
  EXPECT_EQ(4, LevelsAbove(*chain[3]));
  // A player is the top of its own tree, wherever it stands.
  chain[1]->SetFlag(IsKey::Player);
  EXPECT_EQ(3, LevelsAbove(*chain[3]));
  EXPECT_TRUE(FitsInside(*chain[2], *chain[1]));
  FreeAll(chain);
}

TEST(DeepNesting, FreeingAndDroppingAHundredThousandLevelsNeedsNoDeepStack) {
  std::lock_guard world(BWL);
  const int64_t before = ThingCount();
  {
    auto chain = Chain(100000);
    ThingPtr top = chain[0];
    EXPECT_FALSE(WouldContainItself(top, chain.back().get()))
        << "looks no deeper than the nesting limit";
    EXPECT_TRUE(WouldContainItself(top, chain[kMaxNesting - 1].get()));
    chain.clear();
    top->Free();
  }
  EXPECT_EQ(before, ThingCount());
  {
    // Never freed: the last owner lets go of the whole chain at once.
    auto chain = Chain(100000);
    ThingPtr top = chain[0];
    chain.clear();
    top.reset();
  }
}

}  // namespace
}  // namespace tarnvel::core
