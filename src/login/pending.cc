#include "login/pending.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tarnvel::login {

namespace {

std::atomic<std::int64_t> pending{0};

// Slots held per address. An address leaves the map when its count reaches
// 0, so the map holds no more entries than there are slots.
std::mutex byAddressMu;
std::unordered_map<std::string, std::int64_t> byAddress;

bool takeGlobal(std::int64_t limit) {
  std::int64_t now = pending.load();
  do {
    if (limit > 0 && now >= limit) return false;
  } while (!pending.compare_exchange_weak(now, now + 1));
  return true;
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
      address_(std::exchange(other.address_, std::nullopt)) {}

PendingSlot& PendingSlot::operator=(PendingSlot&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
    address_ = std::exchange(other.address_, std::nullopt);
  }
  return *this;
}

PendingSlot PendingSlot::Take(std::int64_t limit) {
  PendingSlot slot;
  slot.held_ = takeGlobal(limit);
  return slot;
}

PendingSlot PendingSlot::Take(std::int64_t limit, const std::string& address,
                              std::int64_t perAddress) {
  if (perAddress <= 0) return Take(limit);
  PendingSlot slot;
  // The address is checked before the global count, so that one address
  // beyond its own limit takes no place from the others. Both are taken
  // under the lock so that a refusal by the global count leaves no entry.
  std::lock_guard lock(byAddressMu);
  auto it = byAddress.find(address);
  if (it != byAddress.end() && it->second >= perAddress) return slot;
  if (!takeGlobal(limit)) return slot;
  if (it == byAddress.end()) it = byAddress.emplace(address, 0).first;
  ++it->second;
  slot.held_ = true;
  slot.address_ = address;
  return slot;
}

void PendingSlot::Release() {
  if (!held_) return;
  held_ = false;
  pending.fetch_sub(1);
  if (!address_) return;
  std::lock_guard lock(byAddressMu);
  auto it = byAddress.find(*address_);
  if (it != byAddress.end() && --it->second <= 0) byAddress.erase(it);
  address_.reset();
}

}  // namespace tarnvel::login
