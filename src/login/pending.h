// The count of connections that have not logged in yet, and the limits on
// it, so that connections which never finish logging in (a terminal that
// never answers, a password guesser) cannot crowd out the ones that do. Each
// address is counted apart as well, so that one address cannot take every
// place. As the places run short (login/pressure.h), new connections are
// refused at random and the waits of those holding places are cut short.
#ifndef TARNVEL_LOGIN_PENDING_H_
#define TARNVEL_LOGIN_PENDING_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "login/pressure.h"

namespace tarnvel::login {

// What a slot taken under pressure shares with the functions it hands out.
struct PendingWatch;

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

  // As Take(limit, address, perAddress), with the address's limit shrunk
  // as AddressLimit says, and then refused at random while pressure says
  // places are scarce: when draw (uniform in [0, 1)) is below RefusalChance
  // of the places held before this one.
  static PendingSlot Take(std::int64_t limit, const std::string& address,
                          std::int64_t perAddress, const Pressure& pressure,
                          double draw);

  bool Held() const { return held_; }
  void Release();

  // A wait's time as it may be now for the connection holding this slot
  // (the wait granted cut by ShortenedWait for the places held now), for
  // net::Conn::ShortenReadDeadlines. Once the slot is released, or for a
  // slot taken without pressure, the wait granted is returned unchanged.
  // Safe from any thread, after the slot has moved or gone too.
  std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)> Shortening()
      const;

  // Calls notify each time a place is taken while the places held are at
  // or beyond the pressure's start (so the waits are cut harder), on the
  // thread that took it, until this slot is released. A later call
  // replaces notify. notify must be quick, safe from any thread, and must
  // neither take nor release a slot (posting to the connection's executor
  // is what it is for). Does nothing for a slot that is not held or has no pressure.
  void OnScarcer(std::function<void()> notify);

 private:
  // Take for every form: pressure is nullptr for none.
  static PendingSlot take(std::int64_t limit, const std::string& address,
                          std::int64_t perAddress, const Pressure* pressure,
                          double draw);

  bool held_ = false;
  // The address counted for this slot, if any.
  std::optional<std::string> address_;
  // The pressure the slot was taken under; shared with Shortening's
  // functions, which must know once the slot is released.
  std::shared_ptr<PendingWatch> watch_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PENDING_H_
