// Telling the service manager that started the server (systemd, through the
// socket named by NOTIFY_SOCKET) what state the server is in.
#ifndef TARNVEL_SERVICE_NOTIFY_H_
#define TARNVEL_SERVICE_NOTIFY_H_

#include <chrono>
#include <optional>
#include <string_view>

namespace tarnvel::service {

// Each sends one state message to the service manager. Without a
// notification socket in the environment they do nothing; a message that
// cannot be sent is logged, never fatal.
void NotifyReady();
void NotifyStopping();
// "STATUS=" and text: the one line the manager shows for the service.
void NotifyStatus(std::string_view text);
// The keep-alive of the manager's watchdog.
void NotifyWatchdog();

// How often the manager expects NotifyWatchdog (its WatchdogSec), or nullopt
// when it watches nothing.
std::optional<std::chrono::microseconds> WatchdogInterval();

}  // namespace tarnvel::service

#endif  // TARNVEL_SERVICE_NOTIFY_H_
