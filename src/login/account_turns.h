// Password checks of one account taken in turns across every connection:
// at most one check in flight per account, and each starting no sooner than
// the delay the account's last failure earned, so that spreading guesses
// over many connections gains nothing.
#ifndef TARNVEL_LOGIN_ACCOUNT_TURNS_H_
#define TARNVEL_LOGIN_ACCOUNT_TURNS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "login/throttle.h"

namespace tarnvel::login {

// Safe for concurrent use. The turns of an account are kept only while a
// guess at it waits or is being checked, so their memory is bounded by the
// connections at a password check; the failures that set the delays are
// bounded by the capacity of AccountFailures. A guess at an account ID
// that has no file waits exactly as one at an existing account: the turns
// never look at the files.
class AccountTurns {
 public:
  using Clock = AccountFailures::Clock;
  using Now = std::function<Clock::time_point()>;
  // The steady clock's time: the time of the turns in the server.
  static Clock::time_point SteadyNow() { return Clock::now(); }

  // What a waiting guess should do next.
  struct Look {
    enum What {
      // The turn is this guess's: check the password, then end the turn.
      kGo,
      // Not yet: look again after hint at the latest, or when nudged.
      kWait,
      // The turn did not come within the patience: the guess has left.
      kGiveUp,
    } what;
    std::chrono::nanoseconds hint{0};
  };

  // One guess's place at an account: waiting, then holding the turn.
  // Going away leaves the queue, or ends a turn held without a verdict.
  class Ticket {
   public:
    Ticket() = default;
    ~Ticket();
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // Takes the turn when it has come; kGo again while it is held. The
    // second form gives the patience as it is now (the one granted at Join
    // cut short while login places are scarce), counted from Join.
    Look Poll();
    Look Poll(std::chrono::nanoseconds patience);
    // Ends the turn held after a wrong password: the account's failures
    // grow, and the next guess at it waits for the delay they earn.
    // Returns the failures now remembered for the account.
    std::int64_t Failed();
    // Ends the turn held after the right password: the account's failures
    // are forgotten.
    void Succeeded();
    // Whether the turn is held now.
    bool Holding() const;

   private:
    friend class AccountTurns;
    Ticket(AccountTurns* turns, std::uint64_t id) : turns_(turns), id_(id) {}
    void leave();

    AccountTurns* turns_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // s must outlive the turns; now gives the time.
  explicit AccountTurns(const ThrottleSettings& s, Now now = SteadyNow,
                        std::size_t capacity = 100'000);

  // Queues a guess at key from address (an IP address without its port),
  // which gives up once patience has passed without its turn (a patience
  // that is not positive never gives up). nudge, if given, is called, with
  // no lock held, when the turn may have come sooner than the last hint
  // said; it must not wait.
  Ticket Join(std::string key, std::string address,
              std::chrono::nanoseconds patience,
              std::function<void()> nudge = nullptr);

  // Accounts with a guess waiting or being checked now.
  std::size_t Lanes() const;
  // Guesses waiting at key now (the one being checked not included).
  std::size_t Waiting(std::string_view key) const;
  // The failures remembered for key now.
  std::int64_t Failures(std::string_view key) const;

 private:
  struct Waiter {
    std::uint64_t id;
    std::string address;
    Clock::time_point joined;
    std::chrono::nanoseconds patience;
    std::function<void()> nudge;
  };
  // The guesses at one account.
  struct Lane {
    std::uint64_t holder = 0;
    // In order of arrival.
    std::vector<Waiter> waiting;
    // The number of the turn each address took last; an address not here
    // goes before every one that is.
    std::unordered_map<std::string, std::uint64_t> lastTurnOf;
    std::uint64_t turns = 0;
  };

  enum class Outcome { kNone, kFailed, kSucceeded };

  Look poll(std::uint64_t id, std::optional<std::chrono::nanoseconds> patience);
  // When w gives up with patience: never for one that is not positive.
  static Clock::time_point deadline(const Waiter& w,
                                    std::chrono::nanoseconds patience);
  std::int64_t end(std::uint64_t id, Outcome outcome);
  void leave(std::uint64_t id);
  // The waiter whose turn comes next: the first of the address whose last
  // turn is oldest.
  static const Waiter& next(const Lane& lane);
  // When the next check of key may start.
  Clock::time_point notBefore(const std::string& key,
                              Clock::time_point now) const;
  void take(Lane& lane, std::size_t waiter);
  // Removes lane when nobody waits or holds it; else returns the nudges of
  // its waiters, to be called without the lock.
  std::vector<std::function<void()>> settle(
      std::unordered_map<std::string, Lane>::iterator lane);

  const ThrottleSettings& s_;
  const Now now_;
  AccountFailures failures_;
  mutable std::mutex mu_;
  std::uint64_t lastId_ = 0;
  std::unordered_map<std::string, Lane> lanes_;
  // The lane of each ticket's key.
  std::unordered_map<std::uint64_t, std::string> keyOf_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_ACCOUNT_TURNS_H_
