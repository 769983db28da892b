#include "client/client.h"

#include <execinfo.h>

#include <asio/experimental/as_tuple.hpp>
#include <exception>
#include <filesystem>
#include <mutex>
#include <variant>

#include "client/live.h"
#include "core/bwl.h"
#include "core/cmd_quit.h"
#include "core/pending_save.h"
#include "core/player_assembly.h"
#include "core/state.h"
#include "login/login.h"
#include "login/peer.h"
#include "metrics/catalog.h"
#include "telnet/clean.h"
#include "telnet/hidden_input.h"
#include "term/term.h"

namespace tarnvel::client {

namespace {

using asio::use_awaitable;
using asio::experimental::as_tuple;
using std::chrono::seconds;

constexpr std::string_view kTypeTooMuch = "\033[31mYou type too much!";
constexpr std::string_view kTypeTooMuchAtPrompt =
    "\033[31m\nYou type too much! Try again.";
constexpr std::string_view kIdleTerminated =
    "\033[31m\nIdle connection terminated by server.\n\033[0m";
constexpr std::string_view kByeBye = "\033[32m\nBye bye!\n\n";
constexpr std::string_view kTakenOver =
    "\033[31m\nYour character has been taken over by a new connection.\n";

// More messages than this waiting for the client and typed lines are
// dropped: the player is typing faster than output can be delivered.
constexpr std::size_t kMaxWaiting = 10;

constexpr auto kWriteDeadline = seconds(10);

// Socket options of every client connection: small buffers, because a
// player's line is at most 80 bytes and a screen of output about 1920.
constexpr int kSendBuffer = 1920;
constexpr int kReceiveBuffer = 80;
constexpr int kLingerSeconds = 10;

// Returns the current call stack, one frame a line.
std::string Backtrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += names ? names[i] : "?";
    out += '\n';
  }
  free(names);
  return out;
}

}  // namespace

Options OptionsFrom(const config::Config& c) {
  using telnet::LayoutMode;
  Options o;
  o.logClient = c.Server.LogClient;
  o.ingameTimeout = c.Server.IdleTimeout;
  o.debugPanic = c.Debug.Panic;
  o.terminal.layout = c.Server.Layout == "FULL"    ? LayoutMode::kFull
                      : c.Server.Layout == "PLAIN" ? LayoutMode::kPlain
                                                   : LayoutMode::kAuto;
  o.terminal.probeTimeout = c.Login.ProbeTimeout;
  o.terminal.answerWait = c.Login.ProbeWait;
  o.terminal.lineLimit = inputBufferSize;
  return o;
}

client::client(net::Conn conn, login::PendingSlot pending,
               const Options& options)
    : options_(options),
      conn_(std::move(conn)),
      terminal_(conn_, options_.terminal,
                // Before the mailbox exists the answers wait for the first
                // message.
                [this] { send(""); }),
      pending_(std::move(pending)),
      quitSignal_(conn_.Executor(), asio::steady_timer::time_point::max()) {}

void client::End(std::string reason) {
  asio::post(conn_.Executor(),
             [self = shared_from_this(), why = std::move(reason)] {
               self->setError(net::NetError{why, false, false});
               // Shutting the receiving side ends the read in progress, and
               // every later one, with an end of stream, while output still
               // goes out.
               self->conn_.ShutdownReceive();
             });
}

void client::setError(net::NetError e) {
  if (!err_) err_ = std::move(e);
}

// Straight to the connection's own queue: once its character has been
// taken over, uid_ names the new connection's mailbox.
void client::send(std::string_view text) const {
  if (queue_) queue_->Post(text);
}

void client::Surrender(const std::string& key, const login::Taker& taker,
                       login::Seat::Given done) {
  asio::post(conn_.Executor(), [self = shared_from_this(), key, taker,
                                done = std::move(done)]() mutable {
    done(self->giveUp(key, taker));
  });
}

core::ThingPtr client::giveUp(const std::string& key,
                              const login::Taker& taker) {
  if (!inPlay_) return nullptr;
  {
    std::lock_guard world(core::BWL);
    if (!options_.login->accounts.Hand(key, this, taker.seat)) return nullptr;
    send(kTakenOver);
    // The taker waits for this answer, so its mailbox is there. Moving it
    // closes this connection's queue behind the notice: whatever was
    // already in it is this screen's, and everything after is the taker's.
    static_cast<void>(mailbox::Move(taker.mailbox, uid_));
  }
  inPlay_ = false;
  lost_ = true;
  enteredAccount_.clear();
  setError(net::NetError{"taken over by a new connection", false, false});
  conn_.ShutdownReceive();
  return std::exchange(thing_, nullptr);
}

void client::tookOver(const core::ThingPtr& character) {
  uid_ = character->UID();
  tookOver_ = true;
  inPlay_ = true;
  std::lock_guard world(core::BWL);
  character->As.Set(core::AsKey::StatusSeq,
                    term::Status(terminal_.Height(), terminal_.Width()));
}

void client::showTakeover(core::state& st, std::string& cmd) {
  if (lost_ || err_) return;
  cmd = st.Script("$TAKEOVER");
}

void client::logLine(std::string_view text, std::source_location where) const {
  std::string line = fmt::format("[{}] {}", uid_, text);
  if (!options_.logClient) {
    line = net::MaskAddress(line, conn_.RemoteAddress());
  }
  log::Line(line, where);
}

asio::awaitable<std::shared_ptr<client>> New(net::Conn conn,
                                             login::PendingSlot pending,
                                             const Options& options) {
  auto c =
      std::make_shared<client>(std::move(conn), std::move(pending), options);
  Enlist(c);
  co_await c->start();
  co_return c;
}

asio::awaitable<void> client::start() {
  thing_ = core::NewThing();

  // A client that hung up during the probe ends without waiting for a
  // read that might not learn of it again, holding its slot all the while.
  if (auto ended = co_await terminal_.Probe()) setError(std::move(*ended));

  // The writer already gathers everything waiting into one write, which is
  // what Nagle's algorithm would do; left on, it holds a reply back until
  // the client acknowledges the last output, and a client that delays its
  // acknowledgements (most do, by up to 40 ms) then waits that long for its
  // answer whenever other output went just before.
  conn_.Tune(net::Tuning{.keepAlive = true,
                         .noDelay = true,
                         .lingerSeconds = kLingerSeconds,
                         .sendBuffer = kSendBuffer,
                         .receiveBuffer = kReceiveBuffer});

  uid_ = thing_->UID();
  queue_ = mailbox::Add(uid_);
  if (options_.logClient) Log("connection from: {}", conn_.RemoteAddress());
}

asio::awaitable<void> client::Play() {
  auto self = shared_from_this();
  asio::co_spawn(
      conn_.Executor(), [self]() { return self->messenger(); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  metrics::ConnectionStage stage(conn_.Transport().Kind());
  const bool ready = !err_ && co_await frontend();
  // A character taken over is in the world whatever became of the login
  // after: it is played, or leaves through $QUIT, from here.
  if (ready || tookOver_) {
    pending_.Release();
    stage.Playing();
    if (tookOver_) {
      co_await receive();
      terminal_.SetInGame(false);
    } else if (core::EnterWorld(thing_)) {
      if (newAccount_) {
        co_await core::PendingSave::Wait(core::SaveNewAccount(thing_));
      }
      co_await receive();
      terminal_.SetInGame(false);
    } else {
      Log("cannot enter the world: it has no start location");
      send(
          "\033[31m\nThis world has no place where a player can start, so you "
          "cannot enter it. Please try again later.\n");
    }
  }
  co_await cleanup();
}

asio::awaitable<void> client::messenger() {
  while (auto msg = co_await queue_->Receive()) {
    // The game builds GMCP messages only for clients that agreed to GMCP.
    queue_->SetTakesGmcp(terminal_.TakesGmcp());
    // Made afresh for each batch: kept across the wait for the next one, it
    // would hold every client's largest batch for as long as it is idle.
    std::string out = terminal_.Render(*msg);
    std::uint64_t messages = 1;
    // Whatever else is already waiting leaves in the same write: a command's
    // answer and the status line after it cost one system call, not two,
    // and a slow reader's backlog goes out in one piece.
    while (auto more = queue_->TryReceive()) {
      out += terminal_.Render(*more);
      ++messages;
    }
    if (out.empty()) continue;
    auto wire = terminal_.Wire(std::move(out));
    if (!wire) {
      Log("compression failed: {}", wire.error().ToString());
      End("compression failed");
      continue;
    }
    if (wire->empty()) continue;
    conn_.SetWriteDeadline(net::Clock::now() + kWriteDeadline);
    // A dead connection is noticed by the client task's next read.
    if (!co_await conn_.Write(*wire)) {
      metrics::BytesSent.Add(wire->size());
      metrics::MessagesSent.Add(messages);
    }
  }
  quit_ = true;
  quitSignal_.cancel();
}

asio::awaitable<void> client::receive() {
  core::state st = core::NewState(thing_);
  std::string cmd;
  auto loop = [&]() -> asio::awaitable<void> {
    if (tookOver_) {
      showTakeover(st, cmd);
    } else {
      cmd = st.Script("$POOF");
      inPlay_ = true;
    }
    terminal_.DropTypedAhead();
    while (cmd != "QUIT" && !err_ && !lost_) {
      input_.clear();
      conn_.SetReadDeadline(net::Clock::now() + options_.ingameTimeout);
      telnet::LineResult r = co_await terminal_.ReadLine();
      if (std::holds_alternative<telnet::TooLong>(r)) {
        co_await terminal_.DiscardLine();
        send(kTypeTooMuch);
        continue;
      }
      if (auto* e = std::get_if<net::NetError>(&r)) {
        setError(std::move(*e));
        break;
      }
      // A line read before the character was taken over is not its.
      if (lost_) break;
      input_ = std::move(std::get<std::string>(r));
      if (queue_->Len() > kMaxWaiting) continue;
      // Kept up with resizes: what a command lays out in columns fits.
      st.width = terminal_.Width();
      cmd = st.Parse(telnet::clean(input_));
      // A player on the way out is not to be taken over; a QUIT whose save
      // failed leaves the player in play.
      const bool quitting = cmd == "QUIT";
      if (quitting) inPlay_ = false;
      co_await settle(st, cmd);
      if (quitting && cmd.empty()) inPlay_ = true;
      co_await asio::post(conn_.Executor(), use_awaitable);
    }
    if (cmd != "QUIT" && !lost_) {
      inPlay_ = false;
      cmd = st.Script("$QUIT");
      co_await settle(st, cmd);
    }
  };

  if (options_.debugPanic) {
    co_await loop();
    co_return;
  }
  // The one catch-all of the server: a command that fails unexpectedly ends
  // this client only. BWL is released by the unwinding of its guard.
  std::optional<std::string> failure;
  std::string trace;
  try {
    co_await loop();
  } catch (const std::exception& e) {
    failure = e.what();
    trace = Backtrace();
  } catch (...) {
    failure = "unknown failure";
    trace = Backtrace();
  }
  if (!failure) co_return;
  setError(net::NetError{"client panicked", false, false});
  Log("client panicked: {}\n{}", *failure, trace);
  if (!lost_) {
    inPlay_ = false;
    cmd = st.Script("$QUIT");
    co_await settle(st, cmd);
  }
}

// A save of the player's own command in flight is waited for before the
// next line is read, so that its reply comes before the next one, and a QUIT
// is over only when the player has left (or stayed, the save having
// failed). No lock is held meanwhile.
// (No early co_return and no local shared_ptr across the co_await: g++ 12
// destroys such a local twice.)
asio::awaitable<void> client::settle(core::state& st, std::string& cmd) {
  if (st.pendingSave) {
    bool left = co_await core::PendingSave::Wait(std::move(st.pendingSave));
    st.pendingSave.reset();
    if (cmd == "QUIT" && !left) cmd.clear();
  }
}

asio::awaitable<void> client::cleanup() {
  if (err_) {
    if (err_->timeout) send(kIdleTerminated);
    Log("client error: {}", err_->ToString());
  }
  if (options_.logClient) Log("disconnect from: {}", conn_.RemoteAddress());
  send(kByeBye);
  mailbox::Delete(uid_, queue_);
  if (!quit_) co_await quitSignal_.async_wait(as_tuple(use_awaitable));
  conn_.SetWriteDeadline(net::Clock::now() + kWriteDeadline);
  co_await conn_.Write(terminal_.End());

  {
    std::lock_guard world(core::BWL);
    if (!enteredAccount_.empty()) {
      options_.login->accounts.Leave(enteredAccount_, this);
      enteredAccount_.clear();
    }
    if (thing_) thing_->Free();
    thing_.reset();
  }
  // A lingering close blocks its thread, one of the few that run every
  // client, for as long as the peer is slow to take the last output (up to
  // the linger time). Without linger the kernel still delivers what is
  // unsent, in the background, and the thread goes on at once.
  conn_.Tune(net::Tuning{.lingerSeconds = 0});
  co_await conn_.Finish();
  conn_.Close();
  Discharge(this);
}

// The client's side of its login: lines through a line reader of its own
// at each prompt, output to its mailbox, hidden input through telnet.
class LoginPeer final : public login::Peer {
 public:
  explicit LoginPeer(client& c) : c_(c), shortening_(c.pending_.Shortening()) {}

  asio::awaitable<std::optional<std::string>> ReadLine(
      std::chrono::nanoseconds timeout) override {
    std::string line = co_await c_.read(timeout);
    if (c_.err_) co_return std::nullopt;
    co_return line;
  }
  void Send(std::string_view text) override { c_.send(text); }
  void HideInput(bool hidden) override {
    if (hidden && !hidden_) hidden_.emplace(c_.terminal_);
    if (!hidden) hidden_.reset();
  }
  bool Failed() const override { return c_.err_.has_value(); }
  void Log(std::string_view text, std::source_location where) const override {
    c_.logLine(text, where);
  }
  std::string RemoteAddress() const override {
    return c_.conn_.RemoteAddress();
  }
  std::string StatusSeq() const override {
    return term::Status(c_.terminal_.Height(), c_.terminal_.Width());
  }
  std::chrono::nanoseconds Shortened(
      std::chrono::nanoseconds wait) const override {
    return shortening_(wait);
  }
  std::weak_ptr<login::Seat> AccountSeat() const override {
    return c_.weak_from_this();
  }
  void TookOver(const core::ThingPtr& character) override {
    c_.tookOver(character);
  }

 private:
  client& c_;
  // The pending slot's cut of the waits, as the reads get it.
  std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)> shortening_;
  std::optional<telnet::HiddenInput> hidden_;
};

asio::awaitable<std::string> client::read(std::chrono::nanoseconds timeout) {
  terminal_.DropTypedAhead();
  for (;;) {
    conn_.SetReadDeadline(net::Clock::now() + timeout);
    telnet::LineResult r = co_await terminal_.ReadLine();
    if (std::holds_alternative<telnet::TooLong>(r)) {
      co_await terminal_.DiscardLine();
      send(kTypeTooMuchAtPrompt);
      continue;
    }
    if (auto* e = std::get_if<net::NetError>(&r)) {
      setError(std::move(*e));
      co_return std::string();
    }
    input_ = std::move(std::get<std::string>(r));
    co_return telnet::clean(input_);
  }
}

asio::awaitable<bool> client::frontend() {
  LoginPeer peer(*this);
  login::Login login(*options_.login, peer, thing_, uid_);
  const bool ready = co_await login.Run();
  if (!lost_) enteredAccount_ = login.EnteredAccount();
  newAccount_ = ready && login.Created();
  co_return ready;
}

}  // namespace tarnvel::client
