// Whether a new connection may play, and the refusal of one that may not.
#ifndef TARNVEL_CMD_SERVER_ADMISSION_H_
#define TARNVEL_CMD_SERVER_ADMISSION_H_

#include <asio.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "client/conn.h"
#include "client/pending.h"

namespace tarnvel::server {

inline constexpr std::string_view serverFull =
    "\033[31m\nServer too busy. Please come back in a short while.\n\n\033[0m";
inline constexpr std::string_view tooManyLoggingIn =
    "\033[31m\nToo many players are logging in right now. Please come back in "
    "a short while.\n\n\033[0m";
inline constexpr std::string_view tooManyConnections =
    "\033[31m\nToo many connection attempts, please wait before trying "
    "again.\n\n\033[0m";

// Decides for a connection just accepted from ip, in order: the per-address
// quota (which records the attempt), then the player limit. Returns the
// refusal text to send, or nothing when the connection may play.
// REQUIRES: called only from the accept loops' strand, because the quota
// keeps no lock of its own.
[[nodiscard]] std::optional<std::string_view> Admit(const std::string& ip);

// Takes slot, the connection's place among those not yet logged in, unless
// cfg.maxPending of them are waiting already; then returns the refusal text.
[[nodiscard]] std::optional<std::string_view> AdmitPending(
    client::PendingSlot& slot);

// Writes message to conn with a deadline of its own, then closes it. Write
// errors are ignored.
asio::awaitable<void> Refuse(client::Conn conn, std::string_view message);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_ADMISSION_H_
