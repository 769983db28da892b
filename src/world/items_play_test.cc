// Plays the item commands against the things of the bundled world, with
// their timers driven on the test's own io_context: a respawning apple is
// picked and grows back, a self-closing door is opened and shuts again in
// front of the players on both sides.
//
// Asio picks its allocator by what was included before it; core/event.cc
// includes it first, so this file does too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/bwl.h"
#include "core/command.h"
#include "core/event.h"
#include "core/state.h"
#include "core/thing.h"
#include "mailbox/mailbox.h"
#include "world/test_load.h"

namespace tarnvel::world {
namespace {

using core::AnyKey;
using core::AsKey;
using core::IntKey;
using core::IsKey;
using core::RefKey;
using core::ThingPtr;

constexpr int64_t kMilli = 1'000'000;

class ItemsPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(core::BWL);
    log::SetSink([](std::string_view) {});
    core::RegisterCommandHandlers();
    core::SetTimerExecutor(io_.get_executor());
  }

  void TearDown() override {
    std::lock_guard lock(core::BWL);
    core::SetTimerExecutor(asio::any_io_executor());
    for (const auto& [uid, queue] : queues_) mailbox::Delete(uid);
    log::SetSink(nullptr);
  }

  // A connected player standing in the location with this reference.
  ThingPtr Player(std::string_view name, std::string_view at) {
    std::lock_guard lock(core::BWL);
    ThingPtr p = core::NewThing();
    p->SetFlag(IsKey::Player | IsKey::HasBody);
    for (AsKey k : {AsKey::Name, AsKey::UName, AsKey::TheName, AsKey::UTheName})
      p->As.Set(k, std::string(name));
    p->Any.Set(AnyKey::Body, {"HEAD", "HAND", "HAND", "FINGER"});
    core::Add(core::Players, p);
    ThingPtr where = world_.Location(at);
    EXPECT_TRUE(where) << at;
    if (where) {
      core::Add(where->Who, p);
      p->Ref.Set(RefKey::Where, where);
    }
    queues_[p->UID()] = mailbox::Add(p->UID());
    return p;
  }

  // The thing with this full reference ("WOOD:APPLE") in location's In.
  ThingPtr Thing(std::string_view at, std::string_view ref) {
    ThingPtr where = world_.Location(at);
    if (!where) return nullptr;
    for (const auto& [uid, t] : where->In) {
      if (t->As[AsKey::Ref] == ref) return t;
    }
    return nullptr;
  }

  void Do(const ThingPtr& who, std::string_view line) {
    core::state s = core::NewState(who);
    s.preParse(line, false);
  }

  // Everything who was told since the last call.
  std::string Told(const ThingPtr& who) {
    std::string all;
    while (auto m = queues_[who->UID()]->TryReceive()) all += *m;
    return all;
  }

  // Runs the timers until pred (checked under BWL) holds or two seconds
  // pass; returns pred's last answer.
  template <typename Pred>
  bool RunUntil(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    io_.restart();
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(core::BWL);
        if (pred()) return true;
      }
      io_.run_one_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(core::BWL);
    return pred();
  }

  // Declared first: the world's timers wait on it until the world is gone.
  asio::io_context io_;
  LoadedWorld world_{kBundled};
  std::map<std::string, std::shared_ptr<mailbox::Queue>> queues_;
};

TEST_F(ItemsPlay, ThePickedAppleGrowsBack) {
  const ThingPtr apple = Thing("WOOD:ORCHARD", "WOOD:APPLE");
  ASSERT_TRUE(apple);
  ASSERT_TRUE(apple->HasFlag(IsKey::Spawnable));
  apple->Int.Set(IntKey::ResetAfter, 5 * kMilli);
  apple->Int.Set(IntKey::ResetJitter, 0);
  const ThingPtr tester = Player("Tester", "WOOD:ORCHARD");

  Do(tester, "GET APPLE");
  EXPECT_EQ("\n\x1b[32mYou get the red apple.", Told(tester));
  ASSERT_EQ(1u, tester->In.size());
  EXPECT_NE(apple, tester->In.begin()->second);

  const ThingPtr orchard = world_.Location("WOOD:ORCHARD");
  EXPECT_TRUE(RunUntil([&] { return orchard->In.contains(apple->UID()); }));
  EXPECT_EQ(
      "\n\x1b[33mAn apple drops from a branch and lands in the grass with a "
      "soft thump.",
      Told(tester));
  EXPECT_EQ(1u, tester->In.size()) << "the copy stays with the player";
}

TEST_F(ItemsPlay, TheInnDoorShutsItselfBehindThePlayer) {
  const ThingPtr door = Thing("TOWN:INNYARD", "TOWN:INNDOOR");
  ASSERT_TRUE(door);
  door->Int.Set(IntKey::TriggerAfter, 5 * kMilli);
  door->Int.Set(IntKey::TriggerJitter, 0);
  const ThingPtr tester = Player("Tester", "TOWN:INNYARD");
  const ThingPtr inside = Player("Watcher", "TOWN:INN");

  Do(tester, "OPEN DOOR");
  EXPECT_EQ("\n\x1b[32mYou open the stout oak door.", Told(tester));
  EXPECT_EQ("\n\x1b[33mThe stout oak door opens.", Told(inside));

  EXPECT_TRUE(RunUntil([&] { return !door->HasFlag(IsKey::Open); }));
  // Closed by the door itself: nobody is told "You close".
  EXPECT_EQ("\n\x1b[33mThe stout oak door closes.", Told(tester));
  EXPECT_EQ("\n\x1b[33mThe stout oak door closes.", Told(inside));
}

TEST_F(ItemsPlay, ALoafTakenFromTheBakersBasketIsBakedAgain) {
  const ThingPtr basket = Thing("TOWN:BAKERY", "TOWN:BASKET");
  ASSERT_TRUE(basket);
  ThingPtr loaf;
  for (const auto& [uid, t] : basket->In) {
    if (t->As[AsKey::Ref] == "TOWN:LOAF") loaf = t;
  }
  ASSERT_TRUE(loaf);
  loaf->Int.Set(IntKey::ResetAfter, 5 * kMilli);
  loaf->Int.Set(IntKey::ResetJitter, 0);
  const ThingPtr tester = Player("Tester", "TOWN:BAKERY");
  const ThingPtr other = Player("Other", "TOWN:BAKERY");

  Do(tester, "TAKE LOAF FROM BASKET");
  EXPECT_EQ("\n\x1b[32mYou take the crusty loaf out of the bread basket.",
            Told(tester));
  EXPECT_EQ("\n\x1b[33mTester takes something out of the bread basket.",
            Told(other));
  Do(tester, "PUT LOAF INTO BASKET");
  EXPECT_EQ("\n\x1b[31mThis basket is for bread, not for your odds and ends.",
            Told(tester));

  EXPECT_TRUE(RunUntil([&] { return basket->In.contains(loaf->UID()); }));
  const std::string baked =
      "\n\x1b[33mHobb slides a fresh loaf out of the oven and into the "
      "basket.";
  EXPECT_EQ(baked, Told(tester));
  EXPECT_EQ(baked, Told(other));
}

TEST_F(ItemsPlay, TheSmithsSwordAndHelmetAreWieldedAndWorn) {
  const ThingPtr tester = Player("Tester", "TOWN:SMITHY");
  Do(tester, "GET SWORD HELMET");
  Told(tester);
  const struct {
    std::string line, told;
  } steps[] = {
      {"WIELD SWORD", "\n\x1b[32mYou wield the short sword."},
      {"WEAR HELMET", "\n\x1b[32mYou wear the iron helmet."},
      {"WEAR SWORD", "\n\x1b[31mThe short sword isn't something you can wear."},
      {"DROP SWORD",
       "\n\x1b[31mYou can't drop the short sword while using it."},
      {"REMOVE HELMET", "\n\x1b[32mYou stop wearing the iron helmet."},
      {"REMOVE SWORD", "\n\x1b[32mYou stop wielding the short sword."},
      {"DROP SWORD", "\n\x1b[32mYou drop the short sword."},
  };
  for (const auto& step : steps) {
    Do(tester, step.line);
    EXPECT_EQ(step.told, Told(tester)) << step.line;
  }
  EXPECT_THAT(tester->Any[AnyKey::Body], ::testing::UnorderedElementsAre(
                                             "HEAD", "HAND", "HAND", "FINGER"));
}

}  // namespace
}  // namespace tarnvel::world
