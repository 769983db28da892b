/*
 * Lets one attempt at a time hold the turn for a key, with a delay after failures. Join puts a
 * waiter in the key's lane and returns a Ticket; the caller polls it until kGo or kGiveUp, and a
 * holder ends with Failed, Succeeded or by dropping the ticket. lanes_ and keyOf_ change together
 * under mu_, and a lane lasts only while it has a holder or waiters. Giving up, ending and leaving
 * all go through settle, whose nudges run once the lock is released.
 */
#include "login/account_turns.h"

#include <algorithm>
#include <utility>

namespace tarnvel::login {

namespace {

// Addresses whose last turn a lane remembers. Forgetting the oldest costs
// nothing: an address it does not remember goes first, as the oldest would.
constexpr std::size_t kRememberedAddresses = 64;

}  // namespace

// A ticket points back at its AccountTurns, which must therefore outlive it.
AccountTurns::Ticket::~Ticket() { leave(); }

AccountTurns::Ticket::Ticket(Ticket&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)),
      id_(std::exchange(other.id_, 0)) {}

AccountTurns::Ticket& AccountTurns::Ticket::operator=(Ticket&& other) noexcept {
  // Without this test a self-move would give up the very turn being moved.
  if (this != &other) {
    leave();
    turns_ = std::exchange(other.turns_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

AccountTurns::Look AccountTurns::Ticket::Poll() {
  if (!turns_) return {Look::kGiveUp};
  return turns_->poll(id_, std::nullopt);
}

// This patience replaces the one given to Join for this look only, and still counts from the time
// of joining.
AccountTurns::Look AccountTurns::Ticket::Poll(
    std::chrono::nanoseconds patience) {
  if (!turns_) return {Look::kGiveUp};
  return turns_->poll(id_, patience);
}

std::int64_t AccountTurns::Ticket::Failed() {
  if (!turns_) return 0;
  const std::int64_t failures = turns_->end(id_, Outcome::kFailed);
  turns_ = nullptr;
  return failures;
}

void AccountTurns::Ticket::Succeeded() {
  if (!turns_) return;
  turns_->end(id_, Outcome::kSucceeded);
  turns_ = nullptr;
}

bool AccountTurns::Ticket::Holding() const {
  if (!turns_) return false;
  std::lock_guard lock(turns_->mu_);
  auto key = turns_->keyOf_.find(id_);
  return key != turns_->keyOf_.end() &&
         turns_->lanes_.at(key->second).holder == id_;
}

void AccountTurns::Ticket::leave() {
  if (turns_) turns_->leave(id_);
  turns_ = nullptr;
}

AccountTurns::AccountTurns(const ThrottleSettings& s, Now now,
                           std::size_t capacity)
    : s_(s), now_(std::move(now)), failures_(capacity) {}

// Joining grants nothing, even in an empty lane: the turn is taken in poll.
AccountTurns::Ticket AccountTurns::Join(std::string key, std::string address,
                                        std::chrono::nanoseconds patience,
                                        std::function<void()> nudge) {
  std::lock_guard lock(mu_);
  const std::uint64_t id = ++lastId_;
  lanes_[key].waiting.push_back(
      Waiter{id, std::move(address), now_(), patience, std::move(nudge)});
  keyOf_.emplace(id, std::move(key));
  return Ticket(this, id);
}

std::size_t AccountTurns::Lanes() const {
  std::lock_guard lock(mu_);
  return lanes_.size();
}

std::size_t AccountTurns::Waiting(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto lane = lanes_.find(std::string(key));
  return lane == lanes_.end() ? 0 : lane->second.waiting.size();
}

std::int64_t AccountTurns::Failures(std::string_view key) const {
  return failures_.Count(key, now_(), s_.memory);
}

// Patience runs from joining: joined at 100 s with 30 s gives 130 s, however late the poll.
// Comparing with the range left after joined keeps the sum from overflowing.
AccountTurns::Clock::time_point AccountTurns::deadline(
    const Waiter& w, std::chrono::nanoseconds patience) {
  // A patience beyond the clock's range waits for ever, as none does.
  if (patience.count() <= 0 ||
      patience >= Clock::time_point::max() - w.joined) {
    return Clock::time_point::max();
  }
  return w.joined + patience;
}

AccountTurns::Look AccountTurns::poll(
    std::uint64_t id, std::optional<std::chrono::nanoseconds> patience) {
  // Copied out under mu_ and called after it, because a nudge that polls would lock mu_ again. A
  // nudge may therefore still run after its waiter has left.
  std::vector<std::function<void()>> nudges;
  Look look{Look::kGiveUp};
  {
    std::lock_guard lock(mu_);
    auto key = keyOf_.find(id);
    if (key == keyOf_.end()) return look;
    auto lane = lanes_.find(key->second);
    if (lane->second.holder == id) return {Look::kGo};
    std::vector<Waiter>& waiting = lane->second.waiting;
    auto me = std::find_if(waiting.begin(), waiting.end(),
                           [id](const Waiter& w) { return w.id == id; });
    const Clock::time_point now = now_();
    const Clock::time_point until =
        deadline(*me, patience.value_or(me->patience));
    // Tested before the turn, so a waiter out of time gives up even when it is next; settle then
    // wakes the others, one of which may have become next.
    if (now >= until) {
      waiting.erase(me);
      nudges = settle(lane);
      keyOf_.erase(key);
    } else if (lane->second.holder == 0 && next(lane->second).id == id) {
      const Clock::time_point start = notBefore(key->second, now);
      if (now >= start) {
        take(lane->second, static_cast<std::size_t>(me - waiting.begin()));
        return {Look::kGo};
      }
      // Whichever comes first: at 101 s, with start 104 s and until 103 s, the wait is 2 s, and a
      // look then gives up.
      look = {Look::kWait, std::min(start, until) - now};
    } else {
      // Not its turn, so only the deadline is known; a nudge from settle is what brings an earlier
      // look.
      look = {Look::kWait, until - now};
    }
  }
  for (auto& nudge : nudges) nudge();
  return look;
}

std::int64_t AccountTurns::end(std::uint64_t id, Outcome outcome) {
  std::vector<std::function<void()>> nudges;
  std::int64_t failures = 0;
  {
    std::lock_guard lock(mu_);
    auto key = keyOf_.find(id);
    if (key == keyOf_.end()) return 0;
    auto lane = lanes_.find(key->second);
    // Only the holder's verdict counts; for a waiter nothing changes.
    if (lane->second.holder != id) return 0;
    if (outcome == Outcome::kFailed) {
      // Recorded before the turn is freed, so the next waiter's notBefore already sees this
      // failure.
      failures = failures_.Fail(key->second, now_(), s_.memory);
    } else if (outcome == Outcome::kSucceeded) {
      failures_.Clear(key->second);
    }
    lane->second.holder = 0;
    nudges = settle(lane);
    keyOf_.erase(key);
  }
  for (auto& nudge : nudges) nudge();
  return failures;
}

void AccountTurns::leave(std::uint64_t id) {
  std::vector<std::function<void()>> nudges;
  {
    std::lock_guard lock(mu_);
    auto key = keyOf_.find(id);
    if (key == keyOf_.end()) return;
    auto lane = lanes_.find(key->second);
    if (lane->second.holder == id) {
      // Gone before a verdict: a file that could not be read, a session
      // that ended during the check. Nothing is learnt, nothing counted.
      lane->second.holder = 0;
    } else {
      std::erase_if(lane->second.waiting,
                    [id](const Waiter& w) { return w.id == id; });
    }
    nudges = settle(lane);
    keyOf_.erase(key);
  }
  for (auto& nudge : nudges) nudge();
}

// Picks the waiter whose address had a turn longest ago, an unremembered one counting as 0. If A
// last had turn 5 and B is unknown, B goes before all of A's waiters even when it joined last. The
// strict comparison leaves ties to the earliest to join. The lane must have a waiter.
const AccountTurns::Waiter& AccountTurns::next(const Lane& lane) {
  const Waiter* best = nullptr;
  std::uint64_t bestTurn = 0;
  for (const Waiter& w : lane.waiting) {
    auto last = lane.lastTurnOf.find(w.address);
    const std::uint64_t turn = last == lane.lastTurnOf.end() ? 0 : last->second;
    if (!best || turn < bestTurn) {
      best = &w;
      bestTurn = turn;
    }
  }
  return *best;
}

// With no remembered failure the start is now, so the turn can be taken at once. Otherwise a last
// failure at 100 s and a delay of, say, 4 s give 104 s.
AccountTurns::Clock::time_point AccountTurns::notBefore(
    const std::string& key, Clock::time_point now) const {
  const AccountFailures::Recent recent =
      failures_.Remembered(key, now, s_.memory);
  if (recent.count == 0) return now;
  return recent.last + FailureDelay(s_, recent.count);
}

void AccountTurns::take(Lane& lane, std::size_t waiter) {
  Waiter& w = lane.waiting[waiter];
  lane.holder = w.id;
  lane.lastTurnOf[w.address] = ++lane.turns;
  // The address just stored has the highest number, so it is not the one dropped.
  if (lane.lastTurnOf.size() > kRememberedAddresses) {
    lane.lastTurnOf.erase(std::min_element(
        lane.lastTurnOf.begin(), lane.lastTurnOf.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  lane.waiting.erase(lane.waiting.begin() +
                     static_cast<std::ptrdiff_t>(waiter));
}

// Call with mu_ held after a turn is freed or a waiter removed; lane may be invalid afterwards.
// Erasing an empty lane forgets its order of turns, while the failures stay in failures_. All
// waiters are nudged, and each learns by polling whether it is next.
std::vector<std::function<void()>> AccountTurns::settle(
    std::unordered_map<std::string, Lane>::iterator lane) {
  std::vector<std::function<void()>> nudges;
  if (lane->second.holder == 0 && lane->second.waiting.empty()) {
    lanes_.erase(lane);
    return nudges;
  }
  for (const Waiter& w : lane->second.waiting) {
    if (w.nudge) nudges.push_back(w.nudge);
  }
  return nudges;
}

}  // namespace tarnvel::login
