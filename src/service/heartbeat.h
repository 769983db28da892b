// The server's periodic word to its service manager: the player count as
// its status line and, when the manager runs a watchdog, the keep-alive.
#ifndef TARNVEL_SERVICE_HEARTBEAT_H_
#define TARNVEL_SERVICE_HEARTBEAT_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

namespace tarnvel::service {

// Every beat, asks playerCount for the number of players in the game, sends
// "STATUS=N players in the game." when it changed, then the watchdog's
// keep-alive. playerCount is expected to take the world lock: a world that
// stays locked stops the keep-alives, and the manager restarts the server.
// Does nothing at all unless NOTIFY_SOCKET is set.
// REQUIRES: io outlives this object; playerCount may block but not throw.
class Heartbeat {
 public:
  Heartbeat(asio::io_context& io, std::function<std::size_t()> playerCount);
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // Sends no more beats; safe from any thread.
  void Stop();

  // The time between beats: half the watchdog's interval, so that one late
  // beat is not yet a missed one, and at most kMaxBeat.
  static std::chrono::microseconds Period();
  static constexpr std::chrono::seconds kMaxBeat{5};

 private:
  void schedule();
  void beat();

  // Beats and Stop run on strand_, so the timer is never used from two
  // threads at once.
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  std::function<std::size_t()> playerCount_;
  std::chrono::microseconds period_;
  bool watchdog_ = false;
  bool stopped_ = false;
  std::size_t lastCount_ = static_cast<std::size_t>(-1);
};

}  // namespace tarnvel::service

#endif  // TARNVEL_SERVICE_HEARTBEAT_H_
