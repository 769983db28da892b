#include "client/pending.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <optional>
#include <vector>

namespace tarnvel::client {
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

}  // namespace
}  // namespace tarnvel::client
