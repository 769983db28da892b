#include "login/accounts.h"

#include <asio.hpp>
#include <mutex>
#include <utility>

namespace tarnvel::login {

namespace {

// How many holders one takeover follows: each hop means another takeover
// won the account meanwhile, so a longer chain is a crowd of connections
// fighting over it, and this one gives up.
constexpr int kMaxHops = 8;

}  // namespace

bool Accounts::Enter(const std::string& key, std::weak_ptr<Seat> seat) {
  const Seat* holder = seat.lock().get();
  std::unique_lock lock(mu_);
  return keys_.try_emplace(key, Entry{std::move(seat), holder}).second;
}

void Accounts::Leave(std::string_view key, const Seat* holder) {
  std::unique_lock lock(mu_);
  auto it = keys_.find(key);
  if (it != keys_.end() && it->second.holder == holder) keys_.erase(it);
}

bool Accounts::Hand(std::string_view key, const Seat* from,
                    std::weak_ptr<Seat> to) {
  const Seat* holder = to.lock().get();
  std::unique_lock lock(mu_);
  auto it = keys_.find(key);
  if (it == keys_.end() || it->second.holder != from) return false;
  it->second = Entry{std::move(to), holder};
  return true;
}

Accounts::Entry Accounts::find(std::string_view key) const {
  std::shared_lock lock(mu_);
  auto it = keys_.find(key);
  return it == keys_.end() ? Entry{} : it->second;
}

// Callbacks rather than a coroutine loop: the answers come on the threads
// of the seats asked, and nothing of the caller's is held across them.
asio::awaitable<core::ThingPtr> Accounts::TakeOver(std::string key,
                                                   Taker taker) {
  return asio::async_initiate<const asio::use_awaitable_t<>,
                              void(core::ThingPtr)>(
      [this](auto handler, std::string key, Taker taker) {
        auto guard =
            asio::make_work_guard(asio::get_associated_executor(handler));
        follow(std::move(key), std::move(taker), kMaxHops,
               [handler = std::move(handler),
                guard = std::move(guard)](core::ThingPtr given) mutable {
                 auto ex = guard.get_executor();
                 asio::post(ex, [handler = std::move(handler),
                                 given = std::move(given)]() mutable {
                   std::move(handler)(std::move(given));
                 });
               });
      },
      asio::use_awaitable, std::move(key), std::move(taker));
}

void Accounts::follow(std::string key, Taker taker, int hops,
                      Seat::Given done) {
  const Entry held = find(key);
  std::shared_ptr<Seat> seat = held.seat.lock();
  if (!seat || hops == 0) return done(nullptr);
  seat->Surrender(key, taker,
                  [this, key, taker, hops, asked = held.holder,
                   done = std::move(done)](core::ThingPtr given) mutable {
                    // Refused by the seat that still holds the account: it
                    // is logging in or leaving. Anything else means another
                    // takeover got there first; ask the new holder.
                    if (given || find(key).holder == asked) {
                      return done(std::move(given));
                    }
                    follow(std::move(key), std::move(taker), hops - 1,
                           std::move(done));
                  });
}

bool Accounts::Contains(std::string_view key) const {
  std::shared_lock lock(mu_);
  return keys_.contains(key);
}

std::size_t Accounts::Size() const {
  std::shared_lock lock(mu_);
  return keys_.size();
}

}  // namespace tarnvel::login
