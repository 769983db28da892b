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

}  // namespace
}  // namespace tarnvel::login
