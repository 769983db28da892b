#include "cmd/server/shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client/live.h"
#include "core/bwl.h"
#include "core/save_writer.h"
#include "core/thing.h"
#include "log/log.h"
#include "mailbox/mailbox.h"
#include "metrics/catalog.h"

namespace tarnvel::server {

namespace {

constexpr std::string_view kShuttingDown =
    "\033[31m\nThe server is shutting down. Please come back in a short "
    "while.\n";
constexpr std::string_view kReason = "server shutting down";
// How often the shutdown looks whether it is done.
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string signalName(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

void tellPlayers() {
  std::lock_guard lock(core::BWL);
  for (const auto& [uid, player] : core::Players) {
    mailbox::Send(uid, true, kShuttingDown);
  }
}

std::size_t pendingSaves() {
  core::SaveWriter* w = core::Writer();
  return w == nullptr ? 0 : w->Pending();
}

}  // namespace

Shutdown::Shutdown(asio::io_context& io, std::chrono::nanoseconds timeout,
                   asio::any_io_executor listening,
                   std::function<void()> stopListening)
    : io_(io),
      timeout_(timeout),
      listening_(std::move(listening)),
      stopListening_(std::move(stopListening)),
      signals_(io, SIGINT, SIGTERM),
      timer_(io) {
  signals_.async_wait([this](const std::error_code& ec, int signal) {
    if (!ec) begin(signal);
  });
}

void Shutdown::begin(int signal) {
  log::Printf("Shutting down on {}", signalName(signal));
  signals_.async_wait([this](const std::error_code& ec, int signal) {
    if (!ec) again(signal);
  });
  failedBefore_ = metrics::SaveFailures.Value();
  deadline_ =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout_);
  // Every listener closes first, so that nobody joins a game whose players
  // are already being saved.
  asio::post(listening_, [this] {
    if (stopListening_) stopListening_();
    asio::post(io_, [this] { endClients(); });
  });
}

void Shutdown::endClients() {
  tellPlayers();
  client::EndAll(kReason);
  poll();
}

void Shutdown::again(int signal) {
  log::Printf("Second signal ({}): ending at once", signalName(signal));
  std::_Exit(EXIT_FAILURE);
}

void Shutdown::poll() {
  std::size_t open = client::LiveCount();
  std::size_t saves = pendingSaves();
  if (open == 0 && saves == 0) {
    // A save that failed has landed too, but must not be reported as kept.
    if (auto failed = metrics::SaveFailures.Value() - failedBefore_) {
      log::Printf("Shutdown complete: {} saves failed, every connection closed",
                  failed);
      std::_Exit(EXIT_FAILURE);
    }
    log::Printf(
        "Shutdown complete: every player saved, every connection "
        "closed");
    io_.stop();
    return;
  }
  if (std::chrono::steady_clock::now() >= deadline_) {
    // The writer may be stuck on the disk; waiting for it at exit would
    // undo the bound.
    log::Printf("Shutdown timed out: {} connections open, {} saves unwritten",
                open, saves);
    std::_Exit(EXIT_FAILURE);
  }
  // A connection accepted just before listening stopped is ended too.
  client::EndAll(kReason);
  timer_.expires_after(kPoll);
  timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) poll();
  });
}

}  // namespace tarnvel::server
