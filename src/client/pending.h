// The count of connections that have not logged in yet, and the limit on it,
// so that connections which never finish logging in (a terminal that never
// answers, a password guesser) cannot crowd out the ones that do.
#ifndef TARNVEL_CLIENT_PENDING_H_
#define TARNVEL_CLIENT_PENDING_H_

#include <cstdint>

namespace tarnvel::client {

// Connections holding a PendingSlot now. Safe for concurrent use.
std::int64_t PendingLogins();

// One connection's place among those not yet logged in. Released once: by
// Release when the player is in, or on whatever way the holder goes (its
// task ends, fails or is cancelled) by the destructor.
class PendingSlot {
 public:
  PendingSlot() = default;
  ~PendingSlot() { Release(); }
  PendingSlot(PendingSlot&& other) noexcept : held_(other.held_) {
    other.held_ = false;
  }
  PendingSlot& operator=(PendingSlot&& other) noexcept;
  PendingSlot(const PendingSlot&) = delete;
  PendingSlot& operator=(const PendingSlot&) = delete;

  // Takes a slot unless limit are held already; a limit of 0 or less takes
  // one whatever the count. Returns an empty slot (Held false) when refused.
  static PendingSlot Take(std::int64_t limit);

  bool Held() const { return held_; }
  void Release();

 private:
  bool held_ = false;
};

}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_PENDING_H_
