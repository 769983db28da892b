#include "login/accounts.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/bwl.h"

namespace tarnvel::login {
namespace {

// A session holding an account, answering a takeover as its answer says.
class FakeSeat : public Seat {
 public:
  using Answer = std::function<core::ThingPtr(FakeSeat&, const std::string&,
                                              const Taker&)>;
  FakeSeat(Accounts& accounts, Answer answer)
      : accounts(accounts), answer_(std::move(answer)) {}

  void Surrender(const std::string& key, const Taker& taker,
                 Given done) override {
    ++asked;
    done(answer_(*this, key, taker));
  }

  Accounts& accounts;
  int asked = 0;

 private:
  Answer answer_;
};

// Hands the account to the taker and gives it character.
FakeSeat::Answer Gives(core::ThingPtr character) {
  return
      [character](FakeSeat& self, const std::string& key, const Taker& taker) {
        return self.accounts.Hand(key, &self, taker.seat) ? character : nullptr;
      };
}

// Has nothing in play to give.
FakeSeat::Answer Refuses() {
  return [](FakeSeat&, const std::string&, const Taker&) { return nullptr; };
}

// Has just lost the account to next (another takeover won), so has nothing
// to give this one.
FakeSeat::Answer LostTo(std::shared_ptr<Seat>& next) {
  return [&next](FakeSeat& self, const std::string& key, const Taker&) {
    self.accounts.Hand(key, &self, next);
    return core::ThingPtr();
  };
}

class AccountsTest : public testing::Test {
 protected:
  void TearDown() override {
    std::lock_guard world(core::BWL);
    character_->Free();
  }

  std::shared_ptr<FakeSeat> MakeSeat(FakeSeat::Answer answer) {
    return std::make_shared<FakeSeat>(accounts_, std::move(answer));
  }

  // Runs a takeover of key for taker to its end.
  core::ThingPtr TakeOver(const std::string& key,
                          const std::shared_ptr<login::Seat>& taker) {
    asio::io_context io;
    std::optional<core::ThingPtr> got;
    asio::co_spawn(io, accounts_.TakeOver(key, Taker{taker, "#UID-NEW"}),
                   [&](std::exception_ptr e, core::ThingPtr t) {
                     if (e) std::rethrow_exception(e);
                     got = std::move(t);
                   });
    io.run();
    return got.value();
  }

  Accounts accounts_;
  core::ThingPtr character_ = core::NewThing();
};

TEST_F(AccountsTest, OnlyTheHolderLeaves) {
  auto holder = MakeSeat(Refuses());
  auto other = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("key", holder));
  EXPECT_FALSE(accounts_.Enter("key", other));
  accounts_.Leave("key", other.get());
  accounts_.Leave("key");
  EXPECT_TRUE(accounts_.Contains("key"));
  accounts_.Leave("key", holder.get());
  EXPECT_FALSE(accounts_.Contains("key"));
}

TEST_F(AccountsTest, HandMovesTheKeyOnlyFromItsHolder) {
  auto holder = MakeSeat(Refuses());
  auto taker = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("key", holder));
  EXPECT_FALSE(accounts_.Hand("key", taker.get(), taker));
  EXPECT_FALSE(accounts_.Hand("other key", holder.get(), taker));
  EXPECT_TRUE(accounts_.Hand("key", holder.get(), taker));
  // The old holder's leaving no longer touches the account.
  accounts_.Leave("key", holder.get());
  EXPECT_TRUE(accounts_.Contains("key"));
  EXPECT_FALSE(accounts_.Hand("key", holder.get(), holder));
  accounts_.Leave("key", taker.get());
  EXPECT_FALSE(accounts_.Contains("key"));
}

TEST_F(AccountsTest, RacingHandsFromOneHolderHaveOneWinner) {
  auto holder = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("key", holder));
  std::vector<std::shared_ptr<FakeSeat>> takers;
  for (int i = 0; i < 8; ++i) takers.push_back(MakeSeat(Refuses()));
  std::atomic<int> won{0};
  std::vector<std::thread> racers;
  for (auto& t : takers) {
    racers.emplace_back([&, t] {
      if (accounts_.Hand("key", holder.get(), t)) ++won;
    });
  }
  for (auto& r : racers) r.join();
  EXPECT_EQ(1, won.load());
  EXPECT_EQ(1u, accounts_.Size());
}

TEST_F(AccountsTest, TakeOverGetsTheCharacterAndTheAccount) {
  auto holder = MakeSeat(Gives(character_));
  auto taker = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("key", holder));
  EXPECT_EQ(character_, TakeOver("key", taker));
  EXPECT_EQ(1, holder->asked);
  accounts_.Leave("key", holder.get());
  EXPECT_TRUE(accounts_.Contains("key"));
  accounts_.Leave("key", taker.get());
  EXPECT_FALSE(accounts_.Contains("key"));
}

// The holder asked had given the character to a racing takeover a moment
// before: the one that won is asked in turn.
TEST_F(AccountsTest, TakeOverFollowsTheAccountToItsNewHolder) {
  std::shared_ptr<login::Seat> winner = MakeSeat(Gives(character_));
  auto holder = MakeSeat(LostTo(winner));
  auto taker = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("key", holder));
  EXPECT_EQ(character_, TakeOver("key", taker));
  EXPECT_EQ(1, holder->asked);
  EXPECT_EQ(1, static_cast<FakeSeat&>(*winner).asked);
  EXPECT_FALSE(accounts_.Hand("key", winner.get(), winner));
  EXPECT_TRUE(accounts_.Hand("key", taker.get(), taker));
}

TEST_F(AccountsTest, TakeOverGivesNothingWhereNothingCanBeGiven) {
  auto taker = MakeSeat(Refuses());
  EXPECT_EQ(nullptr, TakeOver("nobody", taker));

  ASSERT_TRUE(accounts_.Enter("no seat"));
  EXPECT_EQ(nullptr, TakeOver("no seat", taker));

  // Logging in or leaving: asked once, and the account stays its.
  auto busy = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("busy", busy));
  EXPECT_EQ(nullptr, TakeOver("busy", taker));
  EXPECT_EQ(1, busy->asked);
  EXPECT_TRUE(accounts_.Hand("busy", busy.get(), busy));

  // A holder gone without leaving cannot be asked.
  {
    auto gone = MakeSeat(Gives(character_));
    ASSERT_TRUE(accounts_.Enter("gone", gone));
  }
  EXPECT_EQ(nullptr, TakeOver("gone", taker));
}

// Two seats passing the account back and forth without ever giving the
// character: the takeover gives up instead of following them for ever.
TEST_F(AccountsTest, TakeOverGivesUpOnAnAccountThatNeverSettles) {
  std::shared_ptr<login::Seat> a, b;
  a = MakeSeat(LostTo(b));
  b = MakeSeat(LostTo(a));
  auto taker = MakeSeat(Refuses());
  ASSERT_TRUE(accounts_.Enter("key", a));
  EXPECT_EQ(nullptr, TakeOver("key", taker));
  const int asked =
      static_cast<FakeSeat&>(*a).asked + static_cast<FakeSeat&>(*b).asked;
  EXPECT_GT(asked, 2);
  EXPECT_LT(asked, 100);
}

}  // namespace
}  // namespace tarnvel::login
