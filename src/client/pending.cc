/*
 * One process-wide atomic counts the held slots: Take raises it, Release lowers it, and moving a
 * slot passes its unit on without touching the count.
 */
#include "client/pending.h"

#include <atomic>

namespace tarnvel::client {

namespace {

std::atomic<std::int64_t> pending{0};

}  // namespace

std::int64_t PendingLogins() { return pending.load(); }

PendingSlot& PendingSlot::operator=(PendingSlot&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

PendingSlot PendingSlot::Take(std::int64_t limit) {
  PendingSlot slot;
  std::int64_t now = pending.load();
  do {
    // A failed exchange reloads now, so the limit is tested afresh on each retry.
    if (limit > 0 && now >= limit) return slot;
  } while (!pending.compare_exchange_weak(now, now + 1));
  slot.held_ = true;
  return slot;
}

void PendingSlot::Release() {
  if (!held_) return;
  held_ = false;
  pending.fetch_sub(1);
}

}  // namespace tarnvel::client
