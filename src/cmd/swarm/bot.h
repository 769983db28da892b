// One simulated player: it connects to the server, answers the terminal
// probe as an 80 by 25 terminal, logs in to the account named after itself
// and types random movement and social commands at a human pace until it is
// told to quit. Everything the server sends while it plays is thrown away.
#ifndef TARNVEL_CMD_SWARM_BOT_H_
#define TARNVEL_CMD_SWARM_BOT_H_

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "cmd/swarm/mccp2_reader.h"
#include "cmd/swarm/tally.h"

namespace tarnvel::swarm {

// A failed network or login step. text is the whole message, naming the
// endpoints ("read tcp 127.0.0.1:50522->127.0.0.1:4001: i/o timeout");
// timeout tells a deadline that ran out from every other failure, mismatch
// an answer that was not the one awaited.
struct Error {
  bool timeout = false;
  std::string text;
  bool mismatch = false;
  const std::string& ToString() const { return text; }
};
using Status = std::expected<void, Error>;

// How long the steps of a bot's life take. The defaults are the real pace;
// tests shrink them.
struct Timing {
  std::chrono::nanoseconds dialTimeout = std::chrono::seconds(60);
  // The deadline of each read and each write.
  std::chrono::nanoseconds ioTimeout = std::chrono::seconds(60);
  // Between two connections; errorPause is added after a failed one.
  std::chrono::nanoseconds retryPause = std::chrono::seconds(10);
  std::chrono::nanoseconds errorPause = std::chrono::seconds(20);
  // From sending QUIT to closing, so that the server sees the QUIT.
  std::chrono::nanoseconds quitLinger = std::chrono::seconds(1);
  // The unit of the command pace: a bot's base speed is 15 to 20 ticks and
  // each pause varies by up to 5 ticks either way.
  std::chrono::nanoseconds tick = std::chrono::milliseconds(100);
};

// A pseudo-random generator that many tasks may share.
class Random {
 public:
  explicit Random(std::uint64_t seed) : gen_(seed) {}
  void Seed(std::uint64_t seed);
  // Returns a uniform integer in [0, n). REQUIRES: n > 0. Thread-safe.
  int Intn(int n);

 private:
  std::mutex mu_;
  std::mt19937_64 gen_;  // guarded by mu_
};

// The generator shared by every bot of the process.
Random& SharedRandom();

// The command lines a bot types: list 0 nine times in ten, list 1 otherwise.
inline constexpr std::array<std::string_view, 10> kMoves = {
    "N", "NE", "E", "SE", "S", "SW", "W", "NW", "U", "D"};
inline constexpr std::array<std::string_view, 8> kSocials = {
    "SNEEZE",
    "SAY Hi!",
    "EXAMINE ANY PLAYER",
    "WHISPER ANY PLAYER Hi!",
    "SHOUT Hello!",
    "TELL ANY PLAYER Nice weather!",
    "HIT ANY CREATURE",
    "HIT ANY PLAYER"};
inline constexpr std::array<std::span<const std::string_view>, 2> commands = {
    std::span<const std::string_view>(kMoves),
    std::span<const std::string_view>(kSocials)};

constexpr int btoi(bool b) { return b ? 1 : 0; }

// Draws 0 to 99 (90 or more picks list 1, less list 0), then an entry of that
// list uniformly. The result refers to static storage.
std::string_view PickCommand(Random& random);

// The pause after a command for a draw a of 0 to 10: baseSpeed plus (a - 5)
// ticks, never negative.
std::chrono::nanoseconds CommandPause(int a, std::chrono::nanoseconds baseSpeed,
                                      std::chrono::nanoseconds tick);

// The address text of host and port: "[host]:port" when host contains a ":"
// (an IPv6 literal), else "host:port".
std::string Address(std::string_view host, std::string_view port);

// s in double quotes with quotes, backslashes and control characters
// escaped (\n, \r, \t, \x1b ...; invalid UTF-8 bytes as \xNN, C1 controls as
// \u0080 ...), as error messages show received text.
std::string Quote(std::string_view s);

// The main task's word that the run is over, for one bot: set once from any
// thread, taken by the bot's own task, which it also wakes from a pause.
class QuitSignal {
 public:
  explicit QuitSignal(asio::any_io_executor strand);
  // Thread-safe; a second call does nothing.
  void Signal();
  bool Signalled() const;
  // Waits for d, or less if the signal comes first; returns Signalled().
  // REQUIRES: runs on the strand given at construction, one caller at a time.
  asio::awaitable<bool> Pause(std::chrono::nanoseconds d);

 private:
  struct State {
    explicit State(asio::any_io_executor strand) : timer(strand) {}
    std::atomic<bool> set{false};
    asio::steady_timer timer;
  };
  std::shared_ptr<State> state_;
};

// One TCP connection; name ("local->remote") outlives the socket's close so
// that errors can still name the endpoints. mccp2 reads what arrives when
// the bot asked for compressed output.
struct Connection {
  explicit Connection(asio::any_io_executor ex) : socket(ex) {}
  asio::ip::tcp::socket socket;
  std::string name;
  std::unique_ptr<Mccp2Reader> mccp2;
};

// What a bot that asks for MCCP2 sends with its answer to the probe: DO
// MCCP2, and WONT TTYPE so that the server does not wait for a terminal
// type.
inline constexpr std::string_view kAskMccp2 = "\xff\xfd\x56\xff\xfc\x18";

// Received bytes the login script has not consumed are kept up to this size.
inline constexpr std::size_t kBufferSize = 1024;

// A bot. Every coroutine below runs on strand, so the bot's own task and its
// discard task never touch the connection at the same time. The bot must
// outlive its coroutines: Runner keeps it alive.
struct Bot {
  Bot(std::string id, asio::any_io_executor strand, const Timing& timing,
      Random& random);

  std::string Id;  // "BOT" and a number: also the account ID and password
  QuitSignal Quit;
  std::string buffer;  // at most kBufferSize bytes
  std::chrono::nanoseconds baseSpeed{};
  int steps = 0;
  std::shared_ptr<Connection> Conn;  // null while not connected

  asio::any_io_executor strand;
  Timing timing;
  Random* random;
  // Where the bot counts what it does; none when null.
  Tally* tally = nullptr;
  // Asks for compressed output (kAskMccp2) and inflates what arrives.
  bool mccp2 = false;
  // Whether it has logged in at all, and why its last attempt failed.
  bool loggedIn = false;
  std::optional<Failure> lastFailure;

  // Dials host:port (time limit timing.dialTimeout) and runs the login
  // script. On failure the connection is closed and the first failing step's
  // error returned; on success Conn is the logged-in connection.
  asio::awaitable<Status> connect(std::string host, std::string port);

  // Plays one connection: starts discard, then types up to steps commands.
  // Returns false when it stopped because Quit was signalled (it has sent
  // QUIT), true when the steps ran out or a send failed. The connection is
  // closed in every case. ("do" is a keyword, hence the capital.)
  // REQUIRES: connected.
  asio::awaitable<bool> Do();

  // Writes data and "\r\n" within timing.ioTimeout. data must stay valid
  // until the call completes.
  asio::awaitable<Status> send(std::string_view data);

  // Succeeds when data is in buffer, after at most one read into buffer's
  // free space; consumes buffer up to and including data's first occurrence.
  // A failed read empties buffer; text still missing after the read is an
  // "Unexpected response" error. Over MCCP2 it reads until data is in,
  // buffer is full or a later read fails (telnet answers and the stream's
  // start come apart), and what came is then the answer; a corrupt stream
  // is an error. data must stay valid until completion.
  asio::awaitable<Status> recv(std::string_view data);

  // One read of at most buffer's free space, appended to buffer (over
  // MCCP2, what it inflates to). A failed read leaves buffer as it was.
  asio::awaitable<Status> readSome();

  // Closes the connection, if any.
  void close();

  // Notes a failed login attempt and why.
  void failed(Failure why);
};

// NewBot makes a bot with a random base speed (1.5 to 2.0 seconds at the
// default tick, in tenths) and a random number of steps (1000 to 3499).
std::shared_ptr<Bot> NewBot(std::string id, asio::any_io_executor strand,
                            const Timing& timing = {},
                            Random& random = SharedRandom());

// The bot's whole life: connect, play, pause, again, until Quit.
// Start it with co_spawn on bot->strand.
asio::awaitable<void> Runner(std::shared_ptr<Bot> bot, std::string host,
                             std::string port);

// Reads and drops whatever arrives on conn until a read fails other than by
// its deadline (timeout), which is how it learns the connection was closed.
// Counts the bytes in tally's bytesReceived when tally is given, and over
// MCCP2 inflates them, counting what they inflate to in bytesInflated; a
// corrupt stream is logged and closes the connection.
asio::awaitable<void> discard(std::shared_ptr<Connection> conn,
                              std::chrono::nanoseconds timeout,
                              Tally* tally = nullptr);

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_BOT_H_
