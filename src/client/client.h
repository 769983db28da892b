// One connected client: terminal probe, login, the in-game input loop, the
// writer of its output and its clean-up.
#ifndef TARNVEL_CLIENT_CLIENT_H_
#define TARNVEL_CLIENT_CLIENT_H_

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/config.h"
#include "core/state.h"
#include "core/thing.h"
#include "log/log.h"
#include "login/pending.h"
#include "mailbox/mailbox.h"
#include "net/conn.h"
#include "telnet/terminal.h"

namespace tarnvel::login {
struct Context;
}  // namespace tarnvel::login

namespace tarnvel::client {

// The size in bytes of every line reader of a client, and so the longest
// line a player can send, line end included.
inline constexpr std::size_t inputBufferSize = 80;

// The client package's settings, filled once by Config at start-up.
struct pkgConfig {
  bool logClient = false;
  std::chrono::nanoseconds ingameTimeout = std::chrono::minutes(10);
  bool debugPanic = false;
  telnet::LayoutMode layout = telnet::LayoutMode::kAuto;
  // How long the terminal probe waits for an answer (Login.ProbeTimeout).
  std::chrono::nanoseconds probeTimeout = std::chrono::seconds(30);
  // What every client's login shares, owned by the server (UseLogin).
  login::Context* login = nullptr;
};

// Read by every client; written only by Config before any client exists.
extern pkgConfig cfg;

// Copies the client package's settings out of the whole configuration c.
void Config(const config::Config& c);

// Hands every client made from now on the logins' shared context.
// REQUIRES: ctx outlives every client.
void UseLogin(login::Context& ctx);

// One admitted connection. Owned by a shared_ptr that its two coroutines,
// the client task (Play) and the writer (messenger), both hold; both run on
// the strand that is the socket's executor.
struct client : std::enable_shared_from_this<client> {
  // REQUIRES: conn is connected and its executor is a strand.
  explicit client(net::Conn conn);
  explicit client(asio::ip::tcp::socket conn);

  // The client's game object: blank from New, then the assembled or newly
  // created player.
  core::ThingPtr Thing;
  net::Conn TCPConn;
  // The raw line last read, up to inputBufferSize bytes.
  std::string input;
  // The receiving end of the mailbox registered under uid.
  std::shared_ptr<mailbox::Queue> queue;
  // The UID of the blank Thing made by New; the mailbox is registered under
  // it and the player keeps it for the whole connection.
  std::string uid;
  // The terminal on TCPConn: telnet, size, layout and the typed lines. Its
  // waiting answers wake the writer through the mailbox.
  telnet::Terminal terminal;
  // The connection's place among those not yet logged in, given back once
  // the player is in (or with the client, on every other way out).
  login::PendingSlot pending;
  // The account key this client entered into the logged-in set, or empty.
  // Only the client that entered a key removes it again.
  std::string enteredAccount;
  // The login created the account: it has no file until its first save.
  bool newAccount = false;

  // The first error that ended the client, left in place.
  const std::optional<net::NetError>& error() const { return err_; }
  // Stores e unless an error is held already.
  void setError(net::NetError e);

  // Writes one log line on the client's behalf: "[uid] " and the formatted
  // text. Unless Server.LogClient is set, every occurrence of the client's
  // remote host and port in the line is replaced by "???:" and the port.
  template <typename... Args>
  void Log(log::FormatAt<std::type_identity_t<Args>...> f,
           Args&&... args) const {
    logLine(fmt::format(f.format, std::forward<Args>(args)...), f.where);
  }

  // Runs the client to its end: starts the writer, runs the front end, puts
  // the player into the world and reads commands until the player quits or
  // the connection fails, then cleans up. Returns when the connection is
  // finished with.
  asio::awaitable<void> Play();

  // The steps of New, Play and the front end; package-private.

  // The writer: renders each message of queue and writes everything waiting
  // at once, in one write with a 10-second deadline, until the mailbox is
  // closed and drained; then raises quit.
  asio::awaitable<void> messenger();
  // The in-game input loop; runs $POOF first and $QUIT at the end unless
  // the player typed QUIT.
  asio::awaitable<void> receive();
  // Waits for the save that the command just run by st handed to the
  // writer, if any; a QUIT that left the player in the world clears cmd.
  asio::awaitable<void> settle(core::state& st, std::string& cmd);
  asio::awaitable<void> cleanup();
  // Runs the login front end (login::Login) on Thing. Returns true when
  // Thing is a ready player, false when the client must end.
  asio::awaitable<bool> frontend();
  // Reads one cleaned line at a prompt with its own line reader, waiting at
  // most timeout; sets the error on a read failure.
  asio::awaitable<std::string> read(std::chrono::nanoseconds timeout);

  // Log of text as it is; where names the caller.
  void logLine(std::string_view text, std::source_location where) const;

 private:
  // Sends text to the client's own mailbox with priority.
  void send(std::string_view text) const;

  std::optional<net::NetError> err_;
  // The logins' shared context given to clients when this one was made.
  login::Context* logins_;
  // Raised by the writer when it has finished; cleanup waits on the timer.
  bool quit_ = false;
  asio::steady_timer quitSignal_;
};

// Sets up a client for an accepted connection: a blank Thing, the terminal
// probe and screen layout, the socket options and the mailbox. Waits on
// the client's terminal, so it runs on the client's own task.
// REQUIRES: conn's executor is a strand of its own.
asio::awaitable<std::shared_ptr<client>> New(net::Conn conn);
// New over a plain TCP connection.
asio::awaitable<std::shared_ptr<client>> New(asio::ip::tcp::socket conn);


}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_CLIENT_H_
