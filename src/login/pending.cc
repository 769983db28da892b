#include "login/pending.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarnvel::login {

struct PendingWatch {
  explicit PendingWatch(const Pressure& p) : pressure(p) {}

  const Pressure pressure;
  // False once the slot is released: its waits are no longer cut.
  std::atomic<bool> held{true};
  // Guarded by watchMu.
  std::function<void()> notify;
};

namespace {

std::atomic<std::int64_t> pending{0};

// Slots held per address. An address leaves the map when its count reaches
// 0, so the map holds no more entries than there are slots.
std::mutex byAddressMu;
std::unordered_map<std::string, std::int64_t> byAddress;

// The held slots whose holders asked to hear of scarcer places.
std::mutex watchMu;
std::unordered_set<PendingWatch*> watched;

// Takes a place unless limit are held, or, under pressure, unless draw
// falls below the chance of refusal for the places held now.
bool takeGlobal(std::int64_t limit, const Pressure* pressure, double draw) {
  std::int64_t now = pending.load();
  do {
    if (limit > 0 && now >= limit) return false;
    if (pressure && draw < RefusalChance(*pressure, now)) return false;
  } while (!pending.compare_exchange_weak(now, now + 1));
  if (pressure && pressure->On() && now + 1 >= pressure->start) {
    // One more place taken: the waits of the others are cut harder now.
    std::lock_guard lock(watchMu);
    for (PendingWatch* w : watched) w->notify();
  }
  return true;
}

std::shared_ptr<PendingWatch> watchFor(const Pressure* pressure) {
  if (!pressure || !pressure->On()) return nullptr;
  return std::make_shared<PendingWatch>(*pressure);
}

}  // namespace

std::int64_t PendingLogins() { return pending.load(); }

std::int64_t PendingFrom(std::string_view address) {
  std::lock_guard lock(byAddressMu);
  auto it = byAddress.find(std::string(address));
  return it == byAddress.end() ? 0 : it->second;
}

std::size_t PendingAddresses() {
  std::lock_guard lock(byAddressMu);
  return byAddress.size();
}

PendingSlot::PendingSlot(PendingSlot&& other) noexcept
    : held_(std::exchange(other.held_, false)),
      address_(std::exchange(other.address_, std::nullopt)),
      watch_(std::exchange(other.watch_, nullptr)) {}

PendingSlot& PendingSlot::operator=(PendingSlot&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
    address_ = std::exchange(other.address_, std::nullopt);
    watch_ = std::exchange(other.watch_, nullptr);
  }
  return *this;
}

PendingSlot PendingSlot::Take(std::int64_t limit) {
  PendingSlot slot;
  slot.held_ = takeGlobal(limit, nullptr, 0.0);
  return slot;
}

PendingSlot PendingSlot::Take(std::int64_t limit, const std::string& address,
                              std::int64_t perAddress) {
  return take(limit, address, perAddress, nullptr, 0.0);
}

PendingSlot PendingSlot::Take(std::int64_t limit, const std::string& address,
                              std::int64_t perAddress, const Pressure& pressure,
                              double draw) {
  return take(limit, address, perAddress, &pressure, draw);
}

PendingSlot PendingSlot::take(std::int64_t limit, const std::string& address,
                              std::int64_t perAddress, const Pressure* pressure,
                              double draw) {
  PendingSlot slot;
  if (perAddress <= 0) {
    if (!takeGlobal(limit, pressure, draw)) return slot;
    slot.held_ = true;
    slot.watch_ = watchFor(pressure);
    return slot;
  }
  // The address is checked before the global count, so that one address
  // beyond its own limit takes no place from the others. Both are taken
  // under the lock so that a refusal by the global count leaves no entry.
  std::lock_guard lock(byAddressMu);
  auto it = byAddress.find(address);
  const std::int64_t allowed =
      pressure ? AddressLimit(*pressure, pending.load(), perAddress)
               : perAddress;
  if (it != byAddress.end() && it->second >= allowed) return slot;
  if (!takeGlobal(limit, pressure, draw)) return slot;
  if (it == byAddress.end()) it = byAddress.emplace(address, 0).first;
  ++it->second;
  slot.held_ = true;
  slot.address_ = address;
  slot.watch_ = watchFor(pressure);
  return slot;
}

void PendingSlot::Release() {
  if (!held_) return;
  held_ = false;
  if (watch_) {
    watch_->held = false;
    std::lock_guard lock(watchMu);
    watched.erase(watch_.get());
    watch_->notify = nullptr;
  }
  watch_.reset();
  pending.fetch_sub(1);
  if (!address_) return;
  std::lock_guard lock(byAddressMu);
  auto it = byAddress.find(*address_);
  if (it != byAddress.end() && --it->second <= 0) byAddress.erase(it);
  address_.reset();
}

std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)>
PendingSlot::Shortening() const {
  using std::chrono::nanoseconds;
  if (!held_ || !watch_) return [](nanoseconds granted) { return granted; };
  return [w = watch_](nanoseconds granted) {
    if (!w->held.load()) return granted;
    return ShortenedWait(w->pressure, PendingLogins(), granted);
  };
}

void PendingSlot::OnScarcer(std::function<void()> notify) {
  if (!held_ || !watch_) return;
  std::lock_guard lock(watchMu);
  watch_->notify = std::move(notify);
  if (watch_->notify) {
    watched.insert(watch_.get());
  } else {
    watched.erase(watch_.get());
  }
}

}  // namespace tarnvel::login
