// The count of connections that have not logged in yet, and the limits on
// it, so that connections which never finish logging in (a terminal that
// never answers, a password guesser) cannot crowd out the ones that do. Each
// address is counted apart as well, so that one address cannot take every
// place.
#ifndef TARNVEL_LOGIN_PENDING_H_
#define TARNVEL_LOGIN_PENDING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::login {

// Connections holding a PendingSlot now. Safe for concurrent use.
std::int64_t PendingLogins();

// Connections holding a PendingSlot taken for address now, and the number
// of addresses holding any. Safe for concurrent use.
std::int64_t PendingFrom(std::string_view address);
std::size_t PendingAddresses();

// One connection's place among those not yet logged in. Released once: by
// Release when the player is in, or on whatever way the holder goes (its
// task ends, fails or is cancelled) by the destructor.
class PendingSlot {
 public:
  PendingSlot() = default;
  ~PendingSlot() { Release(); }
  PendingSlot(PendingSlot&& other) noexcept;
  PendingSlot& operator=(PendingSlot&& other) noexcept;
  PendingSlot(const PendingSlot&) = delete;
  PendingSlot& operator=(const PendingSlot&) = delete;

  // Takes a slot unless limit are held already; a limit of 0 or less takes
  // one whatever the count. Returns an empty slot (Held false) when refused.
  static PendingSlot Take(std::int64_t limit);

  // As Take(limit), but refused first when perAddress slots are held for
  // address already; the slot then counts for address until it is
  // released. A perAddress of 0 or less counts no address.
  static PendingSlot Take(std::int64_t limit, const std::string& address,
                          std::int64_t perAddress);

  bool Held() const { return held_; }
  void Release();

 private:
  bool held_ = false;
  // The address counted for this slot, if any.
  std::optional<std::string> address_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PENDING_H_
