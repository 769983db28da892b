#include "login/account_turns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/manual_clock.h"

namespace tarnvel::login {
namespace {

using namespace std::chrono_literals;
using Look = AccountTurns::Look;

class TurnsTest : public testing::Test {
 protected:
  AccountTurns::Ticket Join(const std::string& address,
                            std::chrono::nanoseconds patience = 1min,
                            const std::string& key = "k") {
    return turns_.Join(key, address, patience, [this] { ++nudges_; });
  }
  void Advance(std::chrono::nanoseconds d) { clock_.Advance(d); }

  test::ManualClock clock_;
  ThrottleSettings s_{1s, 30s, 5, 15min};
  AccountTurns turns_{s_, [this] {
                        return AccountTurns::Clock::time_point(
                            std::chrono::nanoseconds(clock_.Now()));
                      }};
  int nudges_ = 0;
};

TEST_F(TurnsTest, SecondGuessWaitsUntilTheFirstIsAnswered) {
  AccountTurns::Ticket first = Join("10.0.0.1");
  AccountTurns::Ticket second = Join("10.0.0.2");
  EXPECT_EQ(Look::kGo, first.Poll().what);
  EXPECT_EQ(Look::kGo, first.Poll().what);
  const Look waiting = second.Poll();
  EXPECT_EQ(Look::kWait, waiting.what);
  // Nothing but the answer of the first makes it go: not the time.
  EXPECT_EQ(1min, waiting.hint);
  Advance(59s);
  EXPECT_EQ(Look::kWait, second.Poll().what);
  EXPECT_EQ(0, nudges_);
  first.Succeeded();
  EXPECT_EQ(1, nudges_);
  EXPECT_FALSE(first.Holding());
  EXPECT_EQ(Look::kGo, second.Poll().what);
  EXPECT_TRUE(second.Holding());
}

// One account's failures set the wait of every later guess at it, from
// whichever connection or address it comes.
TEST_F(TurnsTest, DelayEarnedByOneGuessIsWaitedByTheNext) {
  const std::chrono::nanoseconds delays[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  AccountTurns::Ticket holder = Join("10.0.0.1");
  ASSERT_EQ(Look::kGo, holder.Poll().what);
  std::int64_t failures = 0;
  for (std::chrono::nanoseconds d : delays) {
    SCOPED_TRACE(failures);
    EXPECT_EQ(++failures, holder.Failed());
    holder = Join("10.0.1." + std::to_string(failures));
    const Look look = holder.Poll();
    EXPECT_EQ(Look::kWait, look.what);
    EXPECT_EQ(d, look.hint);
    Advance(d - 1ns);
    EXPECT_EQ(Look::kWait, holder.Poll().what);
    Advance(1ns);
    EXPECT_EQ(Look::kGo, holder.Poll().what);
  }
}

TEST_F(TurnsTest, TheRightPasswordForgetsTheDelay) {
  AccountTurns::Ticket guess = Join("10.0.0.1");
  ASSERT_EQ(Look::kGo, guess.Poll().what);
  guess.Failed();
  AccountTurns::Ticket owner = Join("10.0.0.2");
  Advance(1s);
  ASSERT_EQ(Look::kGo, owner.Poll().what);
  owner.Succeeded();
  EXPECT_EQ(0, turns_.Failures("k"));
  AccountTurns::Ticket later = Join("10.0.0.2");
  EXPECT_EQ(Look::kGo, later.Poll().what);
}

// A turn given up without a verdict (the session went, the file could not
// be read) teaches nothing: the next guess goes at once, with no delay.
TEST_F(TurnsTest, TurnEndedWithoutAVerdictPassesOnAtOnce) {
  std::optional<AccountTurns::Ticket> first = Join("10.0.0.1");
  AccountTurns::Ticket second = Join("10.0.0.2");
  ASSERT_EQ(Look::kGo, first->Poll().what);
  EXPECT_EQ(Look::kWait, second.Poll().what);
  first.reset();
  EXPECT_EQ(1, nudges_);
  EXPECT_EQ(Look::kGo, second.Poll().what);
  EXPECT_EQ(0, turns_.Failures("k"));
}

TEST_F(TurnsTest, GuessThatWaitsPastItsPatienceGivesUpAndLeaves) {
  AccountTurns::Ticket holder = Join("10.0.0.1");
  ASSERT_EQ(Look::kGo, holder.Poll().what);
  holder.Failed();
  holder = Join("10.0.0.1");
  Advance(1s);
  ASSERT_EQ(Look::kGo, holder.Poll().what);
  holder.Failed();
  // The next turn is 2 s away; this guess waits 1.5 s at most.
  AccountTurns::Ticket impatient = Join("10.0.0.2", 1500ms);
  AccountTurns::Ticket patient = Join("10.0.0.3");
  const Look first = impatient.Poll();
  EXPECT_EQ(Look::kWait, first.what);
  EXPECT_EQ(1500ms, first.hint);
  EXPECT_EQ(Look::kWait, patient.Poll().what);
  Advance(1500ms);
  EXPECT_EQ(Look::kGiveUp, impatient.Poll().what);
  EXPECT_EQ(Look::kGiveUp, impatient.Poll().what);
  EXPECT_EQ(1u, turns_.Waiting("k"));
  const Look next = patient.Poll();
  EXPECT_EQ(Look::kWait, next.what);
  EXPECT_EQ(500ms, next.hint);
  Advance(500ms);
  EXPECT_EQ(Look::kGo, patient.Poll().what);
}

// While login places are scarce the session cuts the patience; the cut
// counts from when the guess joined.
TEST_F(TurnsTest, PatienceCutWhileWaitingGivesUpSooner) {
  AccountTurns::Ticket holder = Join("10.0.0.1");
  ASSERT_EQ(Look::kGo, holder.Poll().what);
  AccountTurns::Ticket waiting = Join("10.0.0.2", 1min);
  Advance(10s);
  const Look look = waiting.Poll(1min);
  EXPECT_EQ(Look::kWait, look.what);
  EXPECT_EQ(50s, look.hint);
  EXPECT_EQ(20s, waiting.Poll(30s).hint);
  EXPECT_EQ(Look::kGiveUp, waiting.Poll(5s).what);
  EXPECT_EQ(0u, turns_.Waiting("k"));
}

TEST_F(TurnsTest, GuessWithoutPatienceWaitsForEver) {
  AccountTurns::Ticket holder = Join("10.0.0.1");
  ASSERT_EQ(Look::kGo, holder.Poll().what);
  AccountTurns::Ticket forever = Join("10.0.0.2", 0s);
  Advance(24h);
  EXPECT_EQ(Look::kWait, forever.Poll().what);
  holder.Succeeded();
  EXPECT_EQ(Look::kGo, forever.Poll().what);
}

// The owner's guess is not queued behind every guess an attacker has
// lined up: the turn goes to the address whose last turn is oldest, and
// within one address in order of arrival.
TEST_F(TurnsTest, TurnGoesToTheAddressServedLeastRecently) {
  AccountTurns::Ticket holder = Join("10.6.6.6");
  ASSERT_EQ(Look::kGo, holder.Poll().what);
  std::vector<AccountTurns::Ticket> attack;
  for (int i = 0; i < 5; ++i) attack.push_back(Join("10.6.6.6"));
  AccountTurns::Ticket owner = Join("192.168.1.2");
  holder.Failed();
  for (auto& t : attack) EXPECT_EQ(Look::kWait, t.Poll().what);
  const Look look = owner.Poll();
  EXPECT_EQ(Look::kWait, look.what);
  EXPECT_EQ(1s, look.hint);
  Advance(1s);
  for (auto& t : attack) EXPECT_EQ(Look::kWait, t.Poll().what);
  ASSERT_EQ(Look::kGo, owner.Poll().what);
  owner.Succeeded();
  // Then the attacker's, first come first.
  for (std::size_t i = attack.size(); i-- > 1;) {
    EXPECT_EQ(Look::kWait, attack[i].Poll().what);
  }
  EXPECT_EQ(Look::kGo, attack[0].Poll().what);
}

TEST_F(TurnsTest, GuessesAtOtherAccountsDoNotWait) {
  AccountTurns::Ticket a = Join("10.0.0.1", 1min, "a");
  AccountTurns::Ticket b = Join("10.0.0.1", 1min, "b");
  ASSERT_EQ(Look::kGo, a.Poll().what);
  a.Failed();
  EXPECT_EQ(Look::kGo, b.Poll().what);
  EXPECT_EQ(1u, turns_.Lanes());
}

// Cycling through made-up account IDs leaves nothing behind but their
// failures, which the failure table bounds.
TEST_F(TurnsTest, AnAccountIsKeptOnlyWhileAGuessWaitsOrIsChecked) {
  for (int i = 0; i < 1000; ++i) {
    AccountTurns::Ticket t = Join("10.0.0.1", 1min, "id " + std::to_string(i));
    ASSERT_EQ(Look::kGo, t.Poll().what);
    EXPECT_EQ(1u, turns_.Lanes());
    t.Failed();
    EXPECT_EQ(0u, turns_.Lanes());
  }
  AccountTurns::Ticket waiting = Join("10.0.0.1", 1min, "id 999");
  AccountTurns::Ticket leaving = Join("10.0.0.2", 1min, "id 999");
  EXPECT_EQ(Look::kWait, waiting.Poll().what);
  EXPECT_EQ(2u, turns_.Waiting("id 999"));
  leaving = AccountTurns::Ticket();
  EXPECT_EQ(1u, turns_.Waiting("id 999"));
  waiting = AccountTurns::Ticket();
  EXPECT_EQ(0u, turns_.Lanes());
}

TEST(Turns, FailuresBeyondTheCapacityAreNotRemembered) {
  const ThrottleSettings s{1s, 30s, 5, 15min};
  test::ManualClock clock;
  AccountTurns turns(
      s,
      [&] {
        return AccountTurns::Clock::time_point(
            std::chrono::nanoseconds(clock.Now()));
      },
      2);
  for (const char* key : {"a", "b", "c"}) {
    AccountTurns::Ticket t = turns.Join(key, "10.0.0.1", 1min);
    ASSERT_EQ(Look::kGo, t.Poll().what);
    t.Failed();
  }
  EXPECT_EQ(1, turns.Failures("a"));
  EXPECT_EQ(1, turns.Failures("b"));
  EXPECT_EQ(0, turns.Failures("c"));
}

}  // namespace
}  // namespace tarnvel::login
