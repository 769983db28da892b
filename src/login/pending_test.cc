#include "login/pending.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnvel::login {
namespace {

// Every test starts and must end with no slot held.
class Pending : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, PendingLogins()); }
  void TearDown() override { EXPECT_EQ(0, PendingLogins()); }
};

TEST_F(Pending, RefusesBeyondTheLimitAndAdmitsAgainOnceOneGoes) {
  std::vector<PendingSlot> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(PendingSlot::Take(3));
    EXPECT_TRUE(held.back().Held()) << i;
  }
  EXPECT_EQ(3, PendingLogins());
  PendingSlot refused = PendingSlot::Take(3);
  EXPECT_FALSE(refused.Held());
  EXPECT_EQ(3, PendingLogins());
  held.pop_back();
  EXPECT_TRUE(PendingSlot::Take(3).Held());
}

TEST_F(Pending, NoLimitTakesAlways) {
  std::vector<PendingSlot> held;
  for (int i = 0; i < 5; ++i) held.push_back(PendingSlot::Take(0));
  EXPECT_EQ(5, PendingLogins());
  EXPECT_TRUE(PendingSlot::Take(-1).Held());
}

// Each way a slot can go gives it back exactly once.
TEST_F(Pending, EveryWayOutGivesTheSlotBackOnce) {
  {
    PendingSlot s = PendingSlot::Take(10);
    s.Release();
    EXPECT_EQ(0, PendingLogins()) << "released at login";
    s.Release();
    EXPECT_EQ(0, PendingLogins()) << "released twice";
  }
  {
    PendingSlot s = PendingSlot::Take(10);
    PendingSlot moved = std::move(s);
    EXPECT_EQ(1, PendingLogins()) << "moved";
  }
  EXPECT_EQ(0, PendingLogins()) << "moved one destroyed";
  {
    PendingSlot a = PendingSlot::Take(10);
    PendingSlot b = PendingSlot::Take(10);
    a = std::move(b);
    EXPECT_EQ(1, PendingLogins()) << "assigned over a held slot";
  }
  EXPECT_EQ(0, PendingLogins());
}

// A task that is still waiting (in the probe, at a prompt) when its
// executor goes away is destroyed, and its slot with it.
TEST_F(Pending, ACancelledTaskGivesItsSlotBack) {
  {
    asio::io_context io;
    asio::steady_timer never(io, asio::steady_timer::time_point::max());
    asio::co_spawn(
        io,
        [&never, slot = PendingSlot::Take(10)]() -> asio::awaitable<void> {
          co_await never.async_wait(asio::use_awaitable);
        },
        asio::detached);
    io.poll();
    EXPECT_EQ(1, PendingLogins());
  }
  EXPECT_EQ(0, PendingLogins());
}

// Every test starts and must end with no slot held and no address counted.
class PendingPerAddress : public Pending {
 protected:
  void SetUp() override {
    Pending::SetUp();
    ASSERT_EQ(0u, PendingAddresses());
  }
  void TearDown() override {
    Pending::TearDown();
    EXPECT_EQ(0u, PendingAddresses());
  }
};

constexpr std::int64_t kNoGlobalLimit = 0;

TEST_F(PendingPerAddress, RefusesBeyondAnAddresssLimitWhileOthersAreAdmitted) {
  const std::string a = "192.0.2.1", b = "192.0.2.2";
  std::vector<PendingSlot> fromA;
  for (int i = 0; i < 2; ++i) {
    fromA.push_back(PendingSlot::Take(kNoGlobalLimit, a, 2));
    EXPECT_TRUE(fromA.back().Held()) << i;
  }
  EXPECT_FALSE(PendingSlot::Take(kNoGlobalLimit, a, 2).Held());
  EXPECT_EQ(2, PendingFrom(a));
  EXPECT_EQ(2, PendingLogins()) << "a refusal takes no place";

  PendingSlot fromB = PendingSlot::Take(kNoGlobalLimit, b, 2);
  EXPECT_TRUE(fromB.Held());
  EXPECT_EQ(1, PendingFrom(b));
  EXPECT_EQ(2u, PendingAddresses());

  fromA.pop_back();
  EXPECT_EQ(1, PendingFrom(a));
  EXPECT_TRUE(PendingSlot::Take(kNoGlobalLimit, a, 2).Held());
}

// One address cannot fill the global pool, and a refusal by the global
// limit leaves no count behind for the address it refused.
TEST_F(PendingPerAddress, IsCheckedBeforeTheGlobalLimit) {
  const std::string a = "192.0.2.1", b = "192.0.2.2", c = "2001:db8::1";
  std::vector<PendingSlot> held;
  for (int i = 0; i < 3; ++i) held.push_back(PendingSlot::Take(4, a, 2));
  EXPECT_EQ(2, PendingLogins());
  held.push_back(PendingSlot::Take(4, b, 2));
  held.push_back(PendingSlot::Take(4, b, 2));
  EXPECT_EQ(4, PendingLogins());
  PendingSlot full = PendingSlot::Take(4, c, 2);
  EXPECT_FALSE(full.Held());
  EXPECT_EQ(0, PendingFrom(c));
  EXPECT_EQ(2u, PendingAddresses());
}

TEST_F(PendingPerAddress, OffCountsNoAddress) {
  std::vector<PendingSlot> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(PendingSlot::Take(kNoGlobalLimit, "192.0.2.1", 0));
    EXPECT_TRUE(held.back().Held());
  }
  EXPECT_EQ(0u, PendingAddresses());
  EXPECT_EQ(5, PendingLogins());
}

// Each way a slot can go gives its address's place back exactly once, and
// the address is forgotten when it holds none.
TEST_F(PendingPerAddress, EveryWayOutGivesTheAddresssPlaceBackOnce) {
  const std::string a = "192.0.2.1";
  auto take = [&] { return PendingSlot::Take(kNoGlobalLimit, a, 3); };
  {
    PendingSlot s = take();
    s.Release();
    EXPECT_EQ(0, PendingFrom(a)) << "released at login";
    EXPECT_EQ(0u, PendingAddresses());
    s.Release();
    PendingSlot other = take();
    s.Release();
    EXPECT_EQ(1, PendingFrom(a)) << "released twice";
  }
  EXPECT_EQ(0u, PendingAddresses()) << "destroyed";
  {
    PendingSlot s = take();
    PendingSlot moved = std::move(s);
    EXPECT_EQ(1, PendingFrom(a)) << "moved";
    s.Release();
    EXPECT_EQ(1, PendingFrom(a)) << "moved-from released";
  }
  EXPECT_EQ(0u, PendingAddresses()) << "moved one destroyed";
  {
    PendingSlot x = take();
    PendingSlot y = PendingSlot::Take(kNoGlobalLimit, "192.0.2.2", 3);
    x = std::move(y);
    EXPECT_EQ(0, PendingFrom(a)) << "assigned over a held slot";
    EXPECT_EQ(1, PendingFrom("192.0.2.2"));
  }
  {
    asio::io_context io;
    asio::steady_timer never(io, asio::steady_timer::time_point::max());
    asio::co_spawn(
        io,
        [&never, slot = take()]() -> asio::awaitable<void> {
          co_await never.async_wait(asio::use_awaitable);
        },
        asio::detached);
    io.poll();
    EXPECT_EQ(1, PendingFrom(a));
  }
  EXPECT_EQ(0, PendingFrom(a)) << "cancelled task";
}

using namespace std::chrono_literals;

// Draws that the early refusal never refuses below full, and always
// refuses from start.
constexpr double kLuckiest = 0.999999;
constexpr double kUnluckiest = 0.0;

// From start the draw decides against the chance for the places held
// before the new one: 50% at 2 of 4, 75% at 3, all at 4, whether or not a
// hard limit is set and whether or not addresses are counted; a refusal
// takes no place and counts no address.
TEST_F(PendingPerAddress,
       EarlyRefusalSetsTheDrawAgainstTheChanceForThePlacesHeld) {
  const Pressure p{2, 50, 4, 5s};
  struct Case {
    std::int64_t held;
    double draw;
    bool admitted;
  };
  const Case cases[] = {
      {0, kUnluckiest, true}, {1, kUnluckiest, true}, {2, 0.49, false},
      {2, 0.50, true},        {3, 0.74, false},       {3, 0.75, true},
      {4, kLuckiest, false},
  };
  for (std::int64_t limit : {std::int64_t{0}, std::int64_t{100}}) {
    for (std::int64_t perAddress : {std::int64_t{0}, std::int64_t{100}}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "limit " << limit << " per address " << perAddress
                     << " held " << c.held << " draw " << c.draw);
        std::vector<PendingSlot> held;
        for (std::int64_t i = 0; i < c.held; ++i) {
          held.push_back(
              PendingSlot::Take(limit, "192.0.2.1", perAddress, p, kLuckiest));
          ASSERT_TRUE(held.back().Held());
        }
        PendingSlot next =
            PendingSlot::Take(limit, "192.0.2.9", perAddress, p, c.draw);
        EXPECT_EQ(c.admitted, next.Held());
        EXPECT_EQ(c.held + (c.admitted ? 1 : 0), PendingLogins());
        EXPECT_EQ(c.admitted && perAddress > 0 ? 1 : 0,
                  PendingFrom("192.0.2.9"));
      }
    }
  }
}

// As the places fill, one address may hold fewer of them: at 6 of 8 held
// (half the places above start left), an address holding 2 of its 4 is
// refused while a new one is let in; what it holds already stays.
TEST_F(PendingPerAddress, AnAddresssShareShrinksAsThePlacesFill) {
  const Pressure p{4, 0, 8, 5s};
  const std::string a = "192.0.2.1";
  std::vector<PendingSlot> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(PendingSlot::Take(0, a, 4, p, kLuckiest));
    ASSERT_TRUE(held.back().Held()) << i;
  }
  held.erase(held.begin(), held.begin() + 2);
  for (const char* other :
       {"192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"}) {
    held.push_back(PendingSlot::Take(0, other, 4, p, kLuckiest));
  }
  ASSERT_EQ(6, PendingLogins());
  EXPECT_FALSE(PendingSlot::Take(0, a, 4, p, kLuckiest).Held());
  EXPECT_EQ(2, PendingFrom(a));
  EXPECT_TRUE(PendingSlot::Take(0, "192.0.2.9", 4, p, kLuckiest).Held());
  EXPECT_TRUE(PendingSlot::Take(0, a, 4).Held())
      << "without pressure, its own limit";
}

// The hard limit still refuses below the pressure's full.
TEST_F(Pending, TheLimitRefusesBelowThePressuresFull) {
  const Pressure p{10, 0, 100, 5s};
  std::vector<PendingSlot> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(PendingSlot::Take(3, "192.0.2.1", 0, p, kLuckiest));
  }
  EXPECT_FALSE(PendingSlot::Take(3, "192.0.2.1", 0, p, kLuckiest).Held());
}

// A held slot's waits are cut by the places held at the moment they are
// measured, through every move of the slot, and no longer once it is
// released; a slot taken without pressure cuts nothing.
TEST_F(Pending, ShortensItsHoldersWaitsByThePlacesHeldNowUntilReleased) {
  const Pressure p{2, 0, 4, 5s};
  PendingSlot first = PendingSlot::Take(0, "192.0.2.1", 0, p, kLuckiest);
  auto shorten = first.Shortening();
  EXPECT_EQ(60s, shorten(60s)) << "1 held, below start";
  std::vector<PendingSlot> others;
  others.push_back(PendingSlot::Take(0, "192.0.2.2", 0, p, kLuckiest));
  others.push_back(PendingSlot::Take(0, "192.0.2.3", 0, p, kLuckiest));
  EXPECT_EQ(30s, shorten(60s)) << "3 held: half the places above start left";
  PendingSlot moved = std::move(first);
  others.push_back(PendingSlot::Take(0, "192.0.2.4", 0, p, kLuckiest));
  EXPECT_EQ(5s, shorten(60s)) << "4 held, full: the floor";
  EXPECT_EQ(3s, shorten(3s)) << "shorter than the floor";
  moved.Release();
  EXPECT_EQ(60s, shorten(60s)) << "released";
  EXPECT_EQ(30s, others.back().Shortening()(60s)) << "3 held again";

  PendingSlot plain = PendingSlot::Take(0);
  others.push_back(PendingSlot::Take(0, "192.0.2.5", 0, p, kLuckiest));
  EXPECT_EQ(60s, plain.Shortening()(60s)) << "taken without pressure";
  EXPECT_EQ(60s, PendingSlot().Shortening()(60s)) << "not held";
}

// The holders that asked are told of every place taken from start on, so
// that their waits under way can be cut again; not below start, not once
// released, and not through a slot without pressure.
TEST_F(Pending, TellsItsHolderOfEachPlaceTakenFromStart) {
  const Pressure p{3, 0, 10, 5s};
  auto take = [&] {
    return PendingSlot::Take(0, "192.0.2.1", 0, p, kLuckiest);
  };
  int told = 0, toldPlain = 0;
  PendingSlot watcher = take();
  watcher.OnScarcer([&] { ++told; });
  PendingSlot plain = PendingSlot::Take(0);
  plain.OnScarcer([&] { ++toldPlain; });
  EXPECT_EQ(0, told) << "2 held, below start";
  PendingSlot third = take();
  EXPECT_EQ(1, told) << "3 held";
  std::vector<PendingSlot> more;
  more.push_back(take());
  more.push_back(take());
  EXPECT_EQ(3, told);
  PendingSlot moved = std::move(watcher);
  more.push_back(take());
  EXPECT_EQ(4, told) << "moved";
  moved.Release();
  more.push_back(take());
  EXPECT_EQ(4, told) << "released";
  EXPECT_EQ(0, toldPlain);
}

}  // namespace
}  // namespace tarnvel::login
