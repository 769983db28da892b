// The accounts logged in now: one registry per server, shared by every
// session, so that two connections never play one account at once, and the
// session holding each, so that a new connection can take its character
// over.
#ifndef TARNVEL_LOGIN_ACCOUNTS_H_
#define TARNVEL_LOGIN_ACCOUNTS_H_

#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/thing.h"

namespace tarnvel::login {

class Seat;

// A connection taking a character over: its seat, which holds the account
// from then on, and the UID its mailbox is registered under, which the
// character's UID takes over.
struct Taker {
  std::weak_ptr<Seat> seat;
  std::string mailbox;
};

// The session holding an account, as the registry sees it.
class Seat {
 public:
  virtual ~Seat() = default;

  using Given = std::move_only_function<void(core::ThingPtr)>;
  // Asks the session to give the character of account key up to taker.
  // Calls done exactly once, on any thread: with the character, the session
  // having handed key to taker (Accounts::Hand), pointed the character's
  // mailbox at taker's and ended itself without the character; or with
  // null, having changed nothing, when it has no character in play to give
  // up (still logging in, leaving, or no longer holding key).
  virtual void Surrender(const std::string& key, const Taker& taker,
                         Given done) = 0;
};

// Account keys logged in, each with the seat of the session holding it.
// Safe for concurrent use. Where BWL is held too, it is taken first.
class Accounts {
 public:
  // Enters key, held by seat (none: a holder that cannot be asked to give
  // the account up), unless it is there already; the test and the entry
  // are one step. Returns true when this call entered it.
  bool Enter(const std::string& key, std::weak_ptr<Seat> seat = {});
  // Removes key if holder holds it (null: the entry made without a seat).
  // Only the session that entered a key, or took it over, removes it again.
  void Leave(std::string_view key, const Seat* holder = nullptr);
  // Makes to the holder of key in place of from. Returns false, changing
  // nothing, when from does not hold key. Called by the surrendering seat.
  bool Hand(std::string_view key, const Seat* from, std::weak_ptr<Seat> to);
  // Asks the session holding key to give its character up to taker, and
  // returns the character, taker holding key from then on. When the session
  // asked has given it to another taker meanwhile (two takeovers racing),
  // asks that one in turn. Returns null when key is not logged in, is held
  // by no seat, or its holder has no character in play to give up.
  // Resumes on the caller's executor.
  asio::awaitable<core::ThingPtr> TakeOver(std::string key, Taker taker);
  // Whether key is logged in now.
  bool Contains(std::string_view key) const;
  // Keys logged in now.
  std::size_t Size() const;

 private:
  struct Entry {
    std::weak_ptr<Seat> seat;
    // Which seat holds the key, compared even once the seat is gone.
    const Seat* holder = nullptr;
  };
  // The entry of key, or an empty one when it is not logged in.
  Entry find(std::string_view key) const;
  // Asks the holder of key to surrender to taker, following the account
  // to its next holder at most hops times; calls done with the outcome.
  void follow(std::string key, Taker taker, int hops, Seat::Given done);

  mutable std::shared_mutex mu_;
  std::map<std::string, Entry, std::less<>> keys_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_ACCOUNTS_H_
