#include "cmd/server/admission.h"

#include <chrono>
#include <cstdint>

#include "cmd/server/startup.h"
#include "mailbox/mailbox.h"
#include "quota/quota.h"

namespace tarnvel::server {

namespace {

constexpr auto kRefusalDeadline = std::chrono::seconds(10);

}  // namespace

std::optional<std::string_view> Admit(const std::string& ip) {
  if (!quota::Accept(ip)) return tooManyConnections;
  // Len counts every connected client, logged in or not.
  if (static_cast<std::int64_t>(mailbox::Len()) >= cfg.maxPlayers) {
    return serverFull;
  }
  return std::nullopt;
}

std::optional<std::string_view> AdmitPending(client::PendingSlot& slot) {
  slot = client::PendingSlot::Take(cfg.maxPending);
  if (!slot.Held()) return tooManyLoggingIn;
  return std::nullopt;
}

asio::awaitable<void> Refuse(client::Conn conn, std::string_view message) {
  conn.SetWriteDeadline(client::Clock::now() + kRefusalDeadline);
  co_await conn.Write(message);
  co_await conn.Finish();
  conn.Close();
}

}  // namespace tarnvel::server
