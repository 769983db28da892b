// Ending the server on SIGINT or SIGTERM without losing anyone's progress.
#ifndef TARNVEL_CMD_SERVER_SHUTDOWN_H_
#define TARNVEL_CMD_SERVER_SHUTDOWN_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

namespace tarnvel::server {

// Waits for SIGINT or SIGTERM on io. The first one logs "Shutting down on
// <signal>", runs stopListening on listening (the strand of the accept
// loops) and, once it has run, tells every player in the game, ends every
// connection as a lost connection ends (so each player is saved through the
// writer, then gets the farewell and the screen reset), and once no
// connection is left and every save has landed, logs "Shutdown complete"
// and stops io, so that the process exits with status 0; if any of those
// saves failed it says how many and ends the process with status 1. When
// timeout passes
// first, or a second signal comes, it logs so and ends the process at once
// with status 1.
// REQUIRES: io outlives this object; SIGHUP and other signals are left to
// others.
class Shutdown {
 public:
  Shutdown(asio::io_context& io, std::chrono::nanoseconds timeout,
           asio::any_io_executor listening,
           std::function<void()> stopListening);
  Shutdown(const Shutdown&) = delete;
  Shutdown& operator=(const Shutdown&) = delete;

 private:
  void begin(int signal);
  // Tells the players and ends their connections, once nothing listens.
  void endClients();
  void again(int signal);
  void poll();

  asio::io_context& io_;
  std::chrono::nanoseconds timeout_;
  asio::any_io_executor listening_;
  std::function<void()> stopListening_;
  asio::signal_set signals_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_;
  // Saves that had failed before the shutdown began.
  std::uint64_t failedBefore_ = 0;
};

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_SHUTDOWN_H_
