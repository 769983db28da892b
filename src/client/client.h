// One connected client, the session: the terminal probe, the login, the
// in-game input loop, the writer of its output and its clean-up, over a
// connection (net::Conn), its terminal (telnet::Terminal) and the login
// front end (login::Login).
#ifndef TARNVEL_CLIENT_CLIENT_H_
#define TARNVEL_CLIENT_CLIENT_H_

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "config/config.h"
#include "core/state.h"
#include "core/thing.h"
#include "log/log.h"
#include "login/accounts.h"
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

// A session's settings.
struct Options {
  // Server.LogClient: remote addresses appear in the log unmasked.
  bool logClient = false;
  // Server.IdleTimeout: how long a player in the game may type nothing.
  std::chrono::nanoseconds ingameTimeout = std::chrono::minutes(10);
  // Debug.Panic: a failing command ends the process, not just the client.
  bool debugPanic = false;
  // Server.Layout, Login.ProbeTimeout and Login.ProbeWait; the line limit is
  // inputBufferSize.
  telnet::Terminal::Options terminal;
  // What every login shares. REQUIRES: outlives every client given it.
  login::Context* login = nullptr;
};

// The session's settings from the configuration c; login is left empty,
// for the owner of the shared context to fill in.
Options OptionsFrom(const config::Config& c);

class LoginPeer;

// One admitted connection. Owned by a shared_ptr that its two coroutines,
// the client task (Play) and the writer (messenger), both hold; both run on
// the connection's executor. Made by New.
//
// It is also the seat of its account among the accounts logged in: a later
// login to the account asks it to give the character up. That request runs
// on the executor too, so it finds the client between two steps of its own
// (waiting for a line, for a save, for its turn), never inside a command.
class client : public std::enable_shared_from_this<client>, public login::Seat {
 public:
  // REQUIRES: conn is connected and its executor runs its handlers one at
  // a time; options.login is set.
  client(net::Conn conn, login::PendingSlot pending, const Options& options);
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Runs the client to its end: starts the writer, runs the front end, puts
  // the player into the world and reads commands until the player quits or
  // the connection fails, then cleans up. Returns when the connection is
  // finished with.
  asio::awaitable<void> Play();

  // Ends the client as a lost connection would (a player in the game is
  // saved and leaves through "$QUIT"), except that the client holds reason
  // as its error, and its farewell and the screen reset are still written
  // before the connection closes. Safe from any thread: the work runs on
  // the client's executor.
  void End(std::string reason);

  // Gives the character up to taker if it is in play here: the account and
  // the character's mailbox go to taker, this connection is told, its
  // screen reset and the connection closed, and the character goes on in
  // the world untouched. Safe from any thread; done is called on the
  // client's executor.
  void Surrender(const std::string& key, const login::Taker& taker,
                 login::Seat::Given done) override;

 private:
  friend class LoginPeer;
  friend asio::awaitable<std::shared_ptr<client>> New(net::Conn,
                                                      login::PendingSlot,
                                                      const Options&);

  // A blank Thing, the terminal probe and screen layout, the socket
  // options and the mailbox.
  asio::awaitable<void> start();
  // The writer: renders each message of queue_ and writes everything
  // waiting at once, in one write with a 10-second deadline, until the
  // mailbox is closed and drained; then raises quit.
  asio::awaitable<void> messenger();
  // Runs the login front end (login::Login) on thing_. Returns true when
  // thing_ is a ready player, false when the client must end.
  asio::awaitable<bool> frontend();
  // Reads one cleaned line at a prompt, typed-ahead lines dropped, waiting
  // at most timeout; sets the error on a read failure.
  asio::awaitable<std::string> read(std::chrono::nanoseconds timeout);
  // The in-game input loop; runs $POOF first and $QUIT at the end unless
  // the player typed QUIT.
  asio::awaitable<void> receive();
  // Waits for the save that the command just run by st handed to the
  // writer, if any; a QUIT that left the player in the world clears cmd.
  asio::awaitable<void> settle(core::state& st, std::string& cmd);
  asio::awaitable<void> cleanup();
  // Surrender's work on the executor: the character, or null when it is not
  // in play here. Hands the account and the mailbox over under BWL, so that
  // nothing the game says to the character falls between the two
  // connections.
  core::ThingPtr giveUp(const std::string& key, const login::Taker& taker);
  // The login took character over from another connection: this client
  // plays it from now on, under its UID, its status line on this terminal.
  void tookOver(const core::ThingPtr& character);
  // Draws the taken-over character's place afresh on this screen
  // ("$TAKEOVER"), unless it has been taken over again meanwhile.
  void showTakeover(core::state& st, std::string& cmd);

  // Stores e unless an error is held already.
  void setError(net::NetError e);
  // Sends text to the client's own mailbox with priority.
  void send(std::string_view text) const;

  // Writes one log line on the client's behalf: "[uid] " and the formatted
  // text. Unless logClient is set, every occurrence of the client's remote
  // host and port in the line is replaced by "???:" and the port.
  template <typename... Args>
  void Log(log::FormatAt<std::type_identity_t<Args>...> f,
           Args&&... args) const {
    logLine(fmt::format(f.format, std::forward<Args>(args)...), f.where);
  }
  void logLine(std::string_view text, std::source_location where) const;

  const Options options_;
  net::Conn conn_;
  // The UID of the blank Thing made by start; the mailbox is registered
  // under it and the player keeps it for the whole connection. A client
  // that takes a character over takes the character's UID, and its
  // mailbox is registered under that instead.
  std::string uid_;
  // The terminal on conn_. Its waiting answers wake the writer through the
  // mailbox.
  telnet::Terminal terminal_;
  // The connection's place among those not yet logged in, given back once
  // the player is in (or with the client, on every other way out).
  login::PendingSlot pending_;
  // The client's game object: blank from start, then the assembled or
  // newly created player.
  core::ThingPtr thing_;
  // The raw line last read, up to inputBufferSize bytes.
  std::string input_;
  // The receiving end of the mailbox registered under uid_.
  std::shared_ptr<mailbox::Queue> queue_;
  // The account key this client entered into the logged-in set, or empty.
  // Only the client that entered a key removes it again.
  std::string enteredAccount_;
  // The login created the account: it has no file until its first save.
  bool newAccount_ = false;
  // The character is in play under this client and may be taken over: from
  // its arrival or takeover until it starts to leave or is taken over.
  bool inPlay_ = false;
  // The login took the character over from another connection.
  bool tookOver_ = false;
  // The character was taken over by another connection; this one ends
  // without touching it (no $QUIT, no save, nothing freed).
  bool lost_ = false;
  // The first error that ended the client, left in place.
  std::optional<net::NetError> err_;
  // Raised by the writer when it has finished; cleanup waits on the timer.
  bool quit_ = false;
  asio::steady_timer quitSignal_;
};

// Sets up a client for an accepted connection that holds pending among the
// logins in progress. Waits on the client's terminal, so it runs on the
// client's own task.
// REQUIRES: conn's executor runs its handlers one at a time; options.login is
// set and outlives the client.
asio::awaitable<std::shared_ptr<client>> New(net::Conn conn,
                                             login::PendingSlot pending,
                                             const Options& options);

}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_CLIENT_H_
