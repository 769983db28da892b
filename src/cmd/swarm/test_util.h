// Test helpers: a stand-in game server on 127.0.0.1 that plays the server's
// side of a login on its own thread, and a capture of the log.
#ifndef TARNVEL_CMD_SWARM_TEST_UTIL_H_
#define TARNVEL_CMD_SWARM_TEST_UTIL_H_

#include <zlib.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmd/swarm/logger.h"

namespace tarnvel::swarm::testing {

inline constexpr auto kUseTuple =
    asio::experimental::as_tuple(asio::use_awaitable);

// What the server sends, as a 25-row terminal of 80 columns sees it.
inline const std::string kProbe =
    "\x1b[2J\x1b[3;1H     Will try to determine terminal size,\r\n"
    "     otherwise 80x25 will be assumed.\r\n"
    "     Hit enter to continue...\x1b[255;255H\x1b[30m\x1b[40m\x1b[6n";
inline const std::string kProbeEnd =
    "\x1b[0m\x1b[2J\x1b[25;1H\x1b"
    "7";
inline const std::string kSetup =
    "\x1b[23;1H\x1b[44m\x1b[37m\x1b[0K Terminal: 80x25\x1b[24;25r\x1b"
    "8\x1b[0m\x1b[35m";
inline const std::string kOutput =
    "\x1b"
    "7\x1b[1;22r\x1b[22;1H\x1b[0m";
inline std::string InputSeq(int rows) {
  return "\x1b[" + std::to_string(rows - 1) + ";" + std::to_string(rows) +
         "r\x1b"
         "8\x1b[0m\x1b[35m";
}

// A server's side of one MCCP2 stream: each piece deflated up to a flush
// point, the last one ending the stream when finish is set.
inline std::string Deflated(const std::vector<std::string>& pieces,
                            bool finish) {
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = finish && i + 1 == pieces.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
    z.avail_in = static_cast<uInt>(pieces[i].size());
    char buf[4096];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// How the stand-in behaves on each connection.
struct FakeOptions {
  int rows = 25;                 // the input sequence sent after prompts
  bool closeAfterLogin = false;  // hang up as soon as the bot is in
  bool silent = false;           // accept, then say nothing at all
  bool replies = false;          // answer every command after the login
  bool hangUpAtPrompt = false;   // time the bot out at the account prompt
};

// Accepts connections on a free port of 127.0.0.1 and plays the login on
// each, recording in order every line the bot sends (with its line end),
// after the login until the bot closes.
class FakeServer {
 public:
  explicit FakeServer(FakeOptions options = {})
      : options_(options),
        acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(ioc_, acceptLoop(), asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~FakeServer() {
    ioc_.stop();
    thread_.join();
  }

  std::string port() const {
    return std::to_string(acceptor_.local_endpoint().port());
  }

  // Lines received on each connection so far, in order of connection.
  std::vector<std::vector<std::string>> Sessions() {
    std::lock_guard lock(mu_);
    return sessions_;
  }
  std::uint64_t generation() {
    std::lock_guard lock(mu_);
    return generation_;
  }
  int Closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // Waits until done() holds (checked after every change), at most limit.
  bool WaitFor(const std::function<bool(FakeServer&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::uint64_t seen = generation();
      if (done(*this)) return true;
      std::unique_lock lock(mu_);
      // A change between the test and here bumped the generation.
      if (!changed_.wait_until(lock, until,
                               [&] { return generation_ != seen; })) {
        lock.unlock();
        return done(*this);
      }
    }
  }

 private:
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
      if (ec) co_return;
      int index;
      {
        std::lock_guard lock(mu_);
        index = static_cast<int>(sessions_.size());
        sessions_.emplace_back();
        ++generation_;
      }
      changed_.notify_all();
      asio::co_spawn(ioc_, session(std::move(socket), index), asio::detached);
    }
  }

  void record(int index, std::string line) {
    {
      std::lock_guard lock(mu_);
      sessions_[index].push_back(std::move(line));
      ++generation_;
    }
    changed_.notify_all();
  }

  // One accepted connection: its socket and the bytes read past a line.
  struct Peer {
    FakeServer* server;
    int index;
    asio::ip::tcp::socket socket;
    std::string pending;

    asio::awaitable<std::optional<std::string>> readLine() {
      auto [ec, n] = co_await asio::async_read_until(
          socket, asio::dynamic_buffer(pending), "\n", kUseTuple);
      if (ec) co_return std::nullopt;
      std::string line = pending.substr(0, n);
      pending.erase(0, n);
      server->record(index, line);
      co_return line;
    }
    asio::awaitable<bool> write(std::string text) {
      auto [ec, n] =
          co_await asio::async_write(socket, asio::buffer(text), kUseTuple);
      co_return !ec;
    }
    asio::awaitable<void> pause(std::chrono::milliseconds d) {
      asio::steady_timer timer(socket.get_executor(), d);
      co_await timer.async_wait(kUseTuple);
    }
  };

  // The server's side of a login; true once the bot is in.
  asio::awaitable<bool> login(Peer& peer) {
    std::string iseq = InputSeq(options_.rows);
    if (!co_await peer.write(kProbe)) co_return false;
    if (!co_await peer.readLine()) co_return false;
    if (!co_await peer.write(kProbeEnd)) co_return false;
    if (!co_await peer.write(kSetup)) co_return false;
    // Like the server, give the terminal a moment before the first prompt.
    co_await peer.pause(std::chrono::milliseconds(10));
    if (!co_await peer.write(kOutput +
                             "Welcome to the test server!\n\n\x1b[0m" +
                             "Enter your account ID or just press enter to "
                             "create a new account, enter QUIT\nto leave the "
                             "server." +
                             iseq)) {
      co_return false;
    }
    if (options_.hangUpAtPrompt) {
      // The server's front end gives up on a silent terminal this way.
      co_await peer.pause(std::chrono::milliseconds(50));
      co_await peer.write(
          "\x1b[31m\nIdle connection terminated by server.\n\x1b[0m");
      co_return false;
    }
    auto account = co_await peer.readLine();
    if (!account) co_return false;
    std::string typed = account->substr(0, account->find_first_of("\r\n"));
    if (!co_await peer.write(kOutput + "\n\x1b[0m\x1b[35m>" + typed +
                             "\n\x1b[0mEnter the password for your account "
                             "ID or just press enter to cancel." +
                             iseq)) {
      co_return false;
    }
    if (!co_await peer.readLine()) co_return false;
    co_return co_await peer.write(
        kOutput + "\n\x1b[0m\x1b[35m>\n\x1b[0m\x1b[32m\nWelcome back Bot!\n" +
        iseq);
  }

  asio::awaitable<void> session(asio::ip::tcp::socket socket, int index) {
    Peer peer{this, index, std::move(socket), {}};
    // Each write leaves at once, so that what the bot reads in one piece
    // follows the script's pacing, not the acknowledgement timers.
    std::error_code ignored;
    peer.socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    if (options_.silent) {
      std::array<char, 64> scratch;
      for (;;) {
        auto [ec, n] = co_await peer.socket.async_read_some(
            asio::buffer(scratch), kUseTuple);
        if (ec) break;
      }
    } else if (co_await login(peer) && !options_.closeAfterLogin) {
      // Replies give the bot output to discard; without them, the bot's
      // close is a clean end of stream and every line it sent is recorded
      // (unread replies would make its close a reset, losing lines).
      while (co_await peer.readLine()) {
        if (options_.replies &&
            !co_await peer.write(kOutput + "Ok." + InputSeq(options_.rows))) {
          break;
        }
      }
    }
    peer.socket.close(ignored);
    {
      std::lock_guard lock(mu_);
      ++closed_;
      ++generation_;
    }
    changed_.notify_all();
  }

  FakeOptions options_;
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> sessions_;  // guarded by mu_
  int closed_ = 0;                                  // guarded by mu_
  std::uint64_t generation_ = 0;                    // guarded by mu_
};

// A port of 127.0.0.1 on which nothing listens (it was free a moment ago).
inline std::string ClosedPort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor acceptor(ioc,
                                   {asio::ip::make_address("127.0.0.1"), 0});
  return std::to_string(acceptor.local_endpoint().port());
}

// Collects log lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { SetLogSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The log lines with their date, time and position cut off.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const std::string& line : Lines()) {
      auto colon = line.find(": ");
      std::string text =
          colon == std::string::npos ? line : line.substr(colon + 2);
      if (text.ends_with('\n')) text.pop_back();
      texts.push_back(std::move(text));
    }
    return texts;
  }
  bool Contains(std::string_view prefix) {
    for (const std::string& text : Texts()) {
      if (text.starts_with(prefix)) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tarnvel::swarm::testing

#endif  // TARNVEL_CMD_SWARM_TEST_UTIL_H_
