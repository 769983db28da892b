#include "cmd/server/admission.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "cmd/server/startup.h"
#include "mailbox/mailbox.h"
#include "quota/quota.h"

namespace tarnvel::server {

namespace {

constexpr auto kRefusalDeadline = std::chrono::seconds(10);

asio::awaitable<Admission> admitHere(std::string ip) { co_return Admit(ip); }

}  // namespace

Admission Admit(const std::string& ip) {
  Admission a;
  if (!quota::Accept(ip)) {
    a.refusal = tooManyConnections;
  } else if (static_cast<std::int64_t>(mailbox::Len()) >= cfg.maxPlayers) {
    // Len counts every connected client, logged in or not.
    a.refusal = serverFull;
  } else {
    a.pending =
        login::PendingSlot::Take(cfg.maxPending, ip, cfg.maxPendingPerAddress);
    if (!a.pending.Held()) a.refusal = tooManyLoggingIn;
  }
  return a;
}

asio::awaitable<Admission> AdmitOn(asio::any_io_executor accepting,
                                   std::string ip) {
  // The address travels by value into a coroutine of its own: a lambda's
  // captures would die before its coroutine runs.
  co_return co_await asio::co_spawn(accepting, admitHere(std::move(ip)),
                                    asio::use_awaitable);
}

asio::awaitable<void> Refuse(net::Conn conn, std::string_view message) {
  conn.SetWriteDeadline(net::Clock::now() + kRefusalDeadline);
  co_await conn.Write(message);
  co_await conn.Finish();
  conn.Close();
}

}  // namespace tarnvel::server
