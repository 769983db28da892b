/*
 * Reopens the log file on each hangup signal through a chain of one-shot waits, which ends when a
 * wait is cancelled.
 */
#include "cmd/server/log_rotation.h"

#include <csignal>

#include "log/log.h"

namespace tarnvel::server {
namespace {

void await(asio::signal_set& hangups) {
  hangups.async_wait([&hangups](const std::error_code& ec, int) {
    if (ec) return;  // cancelled: the server is going
    if (auto reopened = log::ReopenFile(); !reopened) {
      log::Printf("Cannot reopen the log file: {}", reopened.error());
    } else {
      log::Line("Log file reopened");
    }
    // Waits again even after a failed reopening, so that the next hangup can retry.
    await(hangups);
  });
}

}  // namespace

void ReopenLogOnHangup(asio::signal_set& hangups) {
  hangups.add(SIGHUP);
  await(hangups);
}

}  // namespace tarnvel::server
