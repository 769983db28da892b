/*
 * Sends state messages to systemd through one helper that logs a failure and carries on, and reads
 * the watchdog's interval from the environment.
 */
#include "service/notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "log/log.h"

namespace tarnvel::service {
namespace {

void send(const std::string& state) {
  // sd_notify answers 0, having sent nothing, when NOTIFY_SOCKET is unset.
  if (int r = sd_notify(0, state.c_str()); r < 0) {
    // Logs just the key, such as STATUS; sd_notify returns a negative errno, which strerror needs
    // as positive.
    log::Printf("Cannot notify the service manager of {}: {}",
                state.substr(0, state.find('=')), std::strerror(-r));
  }
}

}  // namespace

void NotifyReady() { send("READY=1"); }

void NotifyStopping() { send("STOPPING=1"); }

void NotifyStatus(std::string_view text) {
  send("STATUS=" + std::string(text));
}

void NotifyWatchdog() { send("WATCHDOG=1"); }

std::optional<std::chrono::microseconds> WatchdogInterval() {
  std::uint64_t usec = 0;
  // The 0 leaves the environment variables set, so the interval can be asked for again, as
  // Heartbeat does. An error counts as no watchdog.
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  return std::chrono::microseconds(usec);
}

}  // namespace tarnvel::service
