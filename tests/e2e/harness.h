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

#include "support/script_client.h"
#include "support/temp_dir.h"
#include "support/terminal_bytes.h"
#include "ws_client.h"

namespace tarnvel::e2e {

using namespace std::chrono_literals;

// Returns a TCP port on 127.0.0.1 that was free a moment ago, drawn at
// random from below the kernel's range of connections' own ports.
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

// The terminal's bytes and the scripted client, shared with the other
// tests that play over a socket.
using test::FromAddress;
using test::Offers;
using test::ProbeEnd;
using test::ProbeText;
using test::ReceiveBuffer;
using test::Screen;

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

// One connection to the server, as a terminal sees it: the scripted client,
// over plain TCP, TLS or a WebSocket.
class Terminal : public test::ScriptClient {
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
  // Connects to the web listener on webPort and opens a game session; Send
  // then sends bytes as one binary frame, SendRaw frames and all.
  Terminal(int webPort, OverWebSocket ws);
  ~Terminal() override;

  // The server's frames other than binary ones; nullptr over TCP.
  const WsDecoder* WebSocket() const { return ws_.get(); }

 protected:
  std::string Frame(std::string_view bytes) override;
  void Unframe(std::string_view wire) override;
  bool WriteWire(std::string_view bytes) override;
  ssize_t ReadWire(char* buf, std::size_t size) override;
  bool WireBuffered() const override;

 private:
  std::unique_ptr<WsDecoder> ws_;
  std::unique_ptr<TlsWire> tls_;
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
