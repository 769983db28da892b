// Test harness: a real server process on a temporary data directory, and a
// terminal that talks to it over TCP.
#ifndef TARNVEL_TESTS_E2E_HARNESS_H_
#define TARNVEL_TESTS_E2E_HARNESS_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/swarm/mccp2_reader.h"
#include "support/temp_dir.h"
#include "ws_client.h"

namespace tarnvel::e2e {

using namespace std::chrono_literals;

// Returns a TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Returns the whole content of the file at path ("" when it cannot be read).
std::string ReadFile(const std::string& path);

struct ServerOptions {
  std::string host = "127.0.0.1";
  int maxPlayers = 16;
  std::string idleTimeout = "5s";
  std::string loginTimeout = "5s";
  bool logClient = false;
  // Leaves the fixture's start location out of the world.
  bool noStart = false;
  // "NONE" runs on the built-in configuration; empty points TARNVEL_DIR at
  // the temporary data directory.
  std::string tarnvelDir;
  // Login throttling: the wait after the first failed password, its cap,
  // and the failures that end a connection.
  std::string failDelay = "20ms";
  std::string failDelayMax = "100ms";
  int maxFailures = 5;
  // Login.MaxPendingPerAddress: off, because tests connect many times from
  // one address; a test of that limit sets it.
  int maxPendingPerAddress = 0;
  // Login.EarlyRefusal: off, because tests open many connections at once
  // (a hundred guessers); a test of it sets it.
  std::string earlyRefusal = "off";
  // Extra configuration lines; the last needs no line feed of its own.
  std::string extra;
  // Also runs the web listener on a free port, serving the repository's
  // web folder.
  bool web = false;
  // Extra environment of the server process, "NAME=value" each.
  std::vector<std::string> env;
};

// Starts the server binary on a free port with a fresh copy of the fixture
// data directory, and waits until it accepts connections. The destructor
// stops the process and removes the directory.
class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  // The web listener's port (0 unless ServerOptions::web).
  int WebPort() const { return webPort_; }
  // The temporary data directory (holds config.trj, zones/ and players/).
  const std::string& DataDir() const { return data_; }
  std::string PlayerFile(std::string_view accountKey) const;

  // Everything the server has logged so far.
  std::string Log() const;
  // Waits until the log contains needle; returns whether it did in time.
  bool WaitLog(std::string_view needle,
               std::chrono::milliseconds timeout = 5000ms) const;
  // Sends sig to the server process.
  void Signal(int sig);
  // Whether the process is still running.
  bool Running();
  // Waits for the process to end by itself; returns its exit status.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 5000ms);

 private:
  void Start(const ServerOptions& options);

  test::TempDir root_{"e2e"};
  std::string data_;
  std::string logPath_;
  int port_ = 0;
  int webPort_ = 0;
  pid_t pid_ = -1;
};

// The byte sequences of a terminal of the given size.
struct Screen {
  int width = 80;
  int height = 25;

  std::string Output() const;  // switches to the output region
  std::string Input() const;   // back to the input line
  std::string Reset() const;   // gives the screen back
  std::string Setup() const;   // the initial layout
  // One message as the server writes it: output sequence, "\033[0m", the
  // message, input sequence, with line feeds written as CR LF.
  // REQUIRES: no line of msg is wider than width - 2.
  std::string Wrap(std::string_view msg) const;
};

// The probe the server sends first on every connection.
std::string ProbeText();
// The telnet options the server offers with the probe; a client that
// answers none of them gets nothing else of telnet.
std::string Offers();
// What the server writes after the probe, for a terminal of height rows.
std::string ProbeEnd(int height);

class TlsWire;

// Asks Terminal for a TLS connection.
struct UseTls {};

// Asks a Terminal to reach the server through its web listener: the
// WebSocket upgrade (with origin, unless empty), then the same byte stream
// inside binary frames.
struct OverWebSocket {
  std::string origin;
  // Extra header lines of the upgrade request, each ending in CR LF.
  std::string extra;
};

// Asks a Terminal to connect to 127.0.0.1 from another loopback address
// (such as 127.0.0.2), as a player elsewhere would.
struct FromAddress {
  std::string ipv4;
};

// Asks a Terminal for a receive buffer of this many bytes (SO_RCVBUF, set
// before connecting), so that a terminal that stops reading soon holds up
// the server's writes to it.
struct ReceiveBuffer {
  int bytes;
};

// One connection to the server, as a terminal sees it.
class Terminal {
 public:
  // Connects to 127.0.0.1, or to ::1 when ipv6 is set.
  explicit Terminal(int port, bool ipv6 = false);
  // Connects to 127.0.0.1 and talks TLS over the connection (any
  // certificate accepted); a failed handshake fails the test.
  Terminal(int port, UseTls);
  // Connects to 127.0.0.1 from the address from names.
  Terminal(int port, const FromAddress& from);
  // Connects to 127.0.0.1 with a small receive buffer.
  Terminal(int port, ReceiveBuffer buffer);
  // Connects to the web listener on webPort and opens a game session.
  Terminal(int webPort, OverWebSocket ws);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Sends bytes; over a WebSocket, as one binary frame.
  void Send(std::string_view bytes);
  // Sends bytes as they are, frames and all.
  void SendRaw(std::string_view bytes);
  // The server's frames other than binary ones; nullptr over TCP.
  const WsDecoder* WebSocket() const { return ws_.get(); }
  // Reads until the bytes received contain needle and returns everything up
  // to and including it; the rest stays for the next read. Returns what was
  // read so far, and fails the test, when needle does not arrive in time.
  std::string ReadUntil(std::string_view needle,
                        std::chrono::milliseconds timeout = 5000ms);
  // Returns everything that arrives within quiet of the last byte.
  std::string ReadFor(std::chrono::milliseconds quiet = 200ms);
  // Reads until the server closes the connection; returns what arrived.
  // Fails the test when it stays open beyond timeout.
  std::string ReadToEOF(std::chrono::milliseconds timeout = 5000ms);
  bool Closed() const { return eof_; }

  // Reads the probe and answers it with a cursor position report (or with
  // a line feed when rows is 0), then reads up to the end of the layout.
  Screen AnswerProbe(int rows = 25, int cols = 80);
  // Reads up to the end of the account prompt of the front end, the input
  // sequence after it included.
  std::string ReadToAccountPrompt();
  // Creates an account and a character and reads up to
  // "You step into another world...".
  void CreateAccount(std::string_view account, std::string_view password,
                     std::string_view name, std::string_view gender = "m");

  // The local port of this connection, as the server sees it.
  int LocalPort() const;

  // From now on reads what a client that agreed to MCCP2 reads: after the
  // start marker, the stream inflated (see swarm::Mccp2Reader); a corrupt
  // stream fails the test.
  void InflateMccp2() { mccp2_ = std::make_unique<swarm::Mccp2Reader>(); }
  // The reader of the stream, or nullptr before InflateMccp2.
  const swarm::Mccp2Reader* Mccp2() const { return mccp2_.get(); }
  // The bytes that came over the connection, before any inflating.
  std::size_t WireBytes() const { return wireBytes_; }

 private:
  bool fill(std::chrono::milliseconds timeout);

  Screen screen_;
  std::unique_ptr<WsDecoder> ws_;
  int fd_ = -1;
  std::unique_ptr<TlsWire> tls_;
  std::string pending_;
  bool eof_ = false;
  std::unique_ptr<swarm::Mccp2Reader> mccp2_;
  std::size_t wireBytes_ = 0;
};

// Creates a character (password "secret-password") and reads up to the end
// of its first look around the test hall.
void Arrive(Terminal& t, std::string_view account, std::string_view name);

// Types QUIT and reads until the server closes; the player must have been
// told they were saved and are leaving.
void QuitSavedAndGone(Terminal& t);

// Text constants of the front end.
inline constexpr std::string_view kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, "
    "enter QUIT to leave the server.";
// The account prompt as Fold breaks it at 78 columns.
inline constexpr std::string_view kAccountPromptFolded =
    "Enter your account ID or just press enter to create a new account, "
    "enter QUIT\r\nto leave the server.";
inline constexpr std::string_view kGreeting = "Welcome to the test world!";

}  // namespace tarnvel::e2e

#endif  // TARNVEL_TESTS_E2E_HARNESS_H_
