#include "net/admission.h"

#include <chrono>
#include <random>
#include <utility>

#include "metrics/catalog.h"
#include "quota/quota.h"

namespace tarnvel::net {

namespace {

constexpr auto kRefusalDeadline = std::chrono::seconds(10);

// The early refusal's own draw: Admit runs only on the accept loops'
// strand, so the generator needs no lock.
double draw() {
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

asio::awaitable<Admission> admitHere(std::string ip,
                                     const AdmissionLimits& limits) {
  co_return Admit(ip, limits);
}

}  // namespace

Admission Admit(const std::string& ip, const AdmissionLimits& limits) {
  Admission a;
  if (!quota::Accept(ip)) {
    a.refusal = tooManyConnections;
    metrics::RefusedQuota.Add();
  } else if (static_cast<std::int64_t>(limits.connected()) >=
             limits.maxPlayers) {
    a.refusal = serverFull;
    metrics::RefusedFull.Add();
  } else {
    a.pending = login::PendingSlot::Take(
        limits.maxPending, ip, limits.maxPendingPerAddress, limits.pressure,
        limits.random ? limits.random() : draw());
    if (!a.pending.Held()) {
      a.refusal = tooManyLoggingIn;
      metrics::RefusedPending.Add();
    }
  }
  return a;
}

asio::awaitable<Admission> AdmitOn(asio::any_io_executor accepting,
                                   std::string ip,
                                   const AdmissionLimits& limits) {
  // The address travels by value into a coroutine of its own: a lambda's
  // captures would die before its coroutine runs.
  co_return co_await asio::co_spawn(accepting, admitHere(std::move(ip), limits),
                                    asio::use_awaitable);
}

void UnderPressure(Conn& conn, login::PendingSlot& pending) {
  conn.ShortenReadDeadlines(pending.Shortening());
  pending.OnScarcer(conn.DeadlineRechecker());
}

asio::awaitable<void> Refuse(Conn conn, std::string_view message) {
  conn.SetWriteDeadline(Clock::now() + kRefusalDeadline);
  co_await conn.Write(message);
  co_await conn.Finish();
  conn.Close();
}

}  // namespace tarnvel::net
