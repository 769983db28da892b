// What the login front end needs of the session it runs in: lines typed at
// a prompt, a way to the player's screen, hidden input for passwords, and
// the session's log.
#ifndef TARNVEL_LOGIN_PEER_H_
#define TARNVEL_LOGIN_PEER_H_

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/thing.h"
#include "log/log.h"
#include "login/accounts.h"

namespace tarnvel::login {

class Peer {
 public:
  virtual ~Peer() = default;

  // Reads one cleaned line at a prompt, waiting at most timeout for it; an
  // over-long line is refused to the player and waited past. Returns nothing
  // once the connection has failed (the session keeps the error).
  virtual asio::awaitable<std::optional<std::string>> ReadLine(
      std::chrono::nanoseconds timeout) = 0;
  // Sends text to the player as one priority message.
  virtual void Send(std::string_view text) = 0;
  // Asks the terminal to leave echoing to the server while hidden, and
  // gives it back otherwise; asking for what holds already does nothing.
  virtual void HideInput(bool hidden) = 0;
  // Whether the connection has failed (or is being ended).
  virtual bool Failed() const = 0;
  // Writes text as one log line on the session's behalf, where naming the
  // caller.
  virtual void Log(std::string_view text, std::source_location where) const = 0;
  // The remote address of the connection, for log lines.
  virtual std::string RemoteAddress() const = 0;
  // The status line sequence of the player's terminal as it is now.
  virtual std::string StatusSeq() const = 0;
  // A wait of the front end that is no read (a guess waiting for its turn
  // at an account), granted for wait, as it may be now: a session cuts it
  // as it cuts its reads while the places of logins run short.
  virtual std::chrono::nanoseconds Shortened(
      std::chrono::nanoseconds wait) const {
    return wait;
  }
  // The session's seat among the accounts logged in, through which a later
  // login may take its character over; none unless the session offers one.
  virtual std::weak_ptr<Seat> AccountSeat() const { return {}; }
  // Tells the session that from now on it plays character, taken over from
  // another connection where it stands in the world.
  virtual void TookOver(const core::ThingPtr& character) {
    static_cast<void>(character);
  }
};

// Formats and writes one log line on p's behalf.
template <typename... Args>
void Logf(const Peer& p, log::FormatAt<std::type_identity_t<Args>...> f,
          Args&&... args) {
  p.Log(fmt::format(f.format, std::forward<Args>(args)...), f.where);
}

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PEER_H_
