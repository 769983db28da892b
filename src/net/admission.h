// Whether a new connection may play, and the refusal of one that may not.
#ifndef TARNVEL_NET_ADMISSION_H_
#define TARNVEL_NET_ADMISSION_H_

#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "login/pending.h"
#include "net/conn.h"

namespace tarnvel::net {

inline constexpr std::string_view serverFull =
    "\033[31m\nServer too busy. Please come back in a short while.\n\n\033[0m";
inline constexpr std::string_view tooManyLoggingIn =
    "\033[31m\nToo many players are logging in right now. Please come back in "
    "a short while.\n\n\033[0m";
inline constexpr std::string_view tooManyConnections =
    "\033[31m\nToo many connection attempts, please wait before trying "
    "again.\n\n\033[0m";

// The limits admission applies.
struct AdmissionLimits {
  // Clients connected at once, logged in or not.
  std::int64_t maxPlayers = 0;
  // Connections not yet logged in at once; 0 is no limit.
  std::int64_t maxPending = 0;
  // Of those, from one address; 0 is no limit.
  std::int64_t maxPendingPerAddress = 0;
  // Returns the number of clients connected now.
  std::function<std::size_t()> connected;
  // Early refusal and shortened waits as places run short; off by default.
  login::Pressure pressure;
  // Returns a number drawn uniformly from [0, 1) for the early refusal;
  // empty for a generator of admission's own.
  std::function<double()> random;
};

// What admission decided for a connection: the refusal text to send it, or
// nothing with the place it now holds among those not yet logged in.
struct Admission {
  std::optional<std::string_view> refusal;
  login::PendingSlot pending;
};

// Decides for a connection just accepted from ip, in order: the per-address
// quota (which records the attempt), the player limit, then the limits on
// connections not yet logged in (from ip, then from everywhere, then the
// early refusal of limits.pressure), each refusal with its own text. Every
// transport admits through this one step, so that a check added here applies
// to all of them.
// REQUIRES: called only from the accept loops' strand, because the quota
// keeps no lock of its own.
[[nodiscard]] Admission Admit(const std::string& ip,
                              const AdmissionLimits& limits);

// Admit for a transport that decides later than the accept, off the accept
// loops' strand: runs Admit on accepting, the strand of every accept loop.
// limits must outlive the call.
asio::awaitable<Admission> AdmitOn(asio::any_io_executor accepting,
                                   std::string ip,
                                   const AdmissionLimits& limits);

// Puts conn under the pressure on pending's place: its read deadlines are
// cut while places are scarce (PendingSlot::Shortening), and a read under
// way is measured again each time they grow scarcer, so that connections
// already waiting give their places up sooner too. pending may move
// afterwards; once it is released the deadlines are left as they are set.
void UnderPressure(Conn& conn, login::PendingSlot& pending);

// Writes message to conn with a deadline of its own, then closes it. Write
// errors are ignored.
asio::awaitable<void> Refuse(Conn conn, std::string_view message);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_ADMISSION_H_
