/*
 * Runs the server binary as a child process on a temporary directory and connects scripted
 * terminals to it. Constructing a Server fills the directory, picks ports, writes the
 * configuration and only then forks; the child's standard error goes to a log file, which the
 * parent polls to learn that the server is ready. Running and WaitExit share pid_ and set it to -1
 * once they have reaped the child. Terminal plugs TLS in below ScriptClient's reads and writes,
 * and WebSocket framing around the bytes they carry.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "config/path.h"
#include "tls_wire.h"

namespace tarnvel::e2e {

namespace fs = std::filesystem;

namespace {

// Whether a listening socket could be bound to port on 127.0.0.1 now.
bool Bindable(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int on = 1;
  // Without this, old connections to the port lingering in TIME_WAIT could make bind fail although
  // a server could listen there.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok =
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// The lowest port the kernel hands out as a connection's own (its local
// port range), 32768 where that cannot be read.
int EphemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  // The file holds two numbers, low and high; only the first is needed. A failed open or read
  // falls through to the default.
  if (range >> low && low > 0) return low;
  return 32768;
}

}  // namespace

int FreePort() {
  // Ports are picked below the range the kernel gives connections their own
  // ports from: the tests open thousands of connections while other tests
  // start servers, and a port picked in that range can be taken by one of
  // them as its source port before the server binds it.
  const int low = EphemeralLow();
  // With low at 32768 this draws from 22768 to 32767. A low of 12000 or less starts at 1024
  // instead, and the minimum count of 1 keeps the modulo below from dividing by zero.
  const int first = low > 12000 ? low - 10000 : 1024;
  const int count = std::max(1, low - first);
  // One generator serves all calls in the process, so the mutex guards its state. The random seed
  // makes test processes running side by side unlikely to draw the same ports.
  static std::mt19937 draw{std::random_device{}()};
  static std::mutex drawMux;
  for (int tries = 0; tries < 100; ++tries) {
    int port;
    {
      std::lock_guard lock(drawMux);
      port = first + static_cast<int>(draw() % static_cast<unsigned>(count));
    }
    if (Bindable(port)) return port;
  }
  ADD_FAILURE() << "no free port below " << low;
  return 0;
}

std::string ReadFile(const std::string& path) {
  return config::ReadFile(path).value_or("");
}

Server::Server(ServerOptions options) {
  data_ = root_.File("data");
  logPath_ = root_.File("server.log");
  fs::create_directories(data_ + "/players");
  fs::create_directories(root_.File("run"));
  fs::copy(std::string(E2E_TESTDATA) + "/zones", data_ + "/zones",
           fs::copy_options::recursive);
  if (options.noStart) {
    fs::remove(data_ + "/zones/test.trj");
    std::ofstream(data_ + "/zones/nostart.trj")
        << "Ref: NOSTART\nZone: No start\nDisabled: false\n%%\n"
           "Ref: VOID\nName: The Void\n\nNothing at all.\n%%\n";
  }
  port_ = FreePort();
  if (options.web) {
    webPort_ = FreePort();
    // The web keys go in front of the caller's extra lines. options is the constructor's own copy,
    // so the caller's object stays as it was.
    options.extra =
        "Web.Host: 127.0.0.1\nWeb.Port: " + std::to_string(webPort_) +
        "\nWeb.Dir: " + std::string(E2E_TESTDATA) + "/../../../web\n" +
        options.extra;
  }
  // The greeting's text follows the keys after a blank line; without a line
  // feed of its own the last extra line would run into it, and the greeting
  // would be read as part of that key's value.
  if (!options.extra.empty() && !options.extra.ends_with('\n')) {
    // An extra of "A: 1" becomes "A: 1" plus a line feed, and the feed written after it below
    // makes the blank line. An empty extra needs nothing, as the Stats.Rate line already ends in
    // one.
    options.extra += '\n';
  }
  std::ofstream cfg(data_ + "/config.trj");
  cfg << "Server.Host: " << options.host << "\n"
      << "Server.Port: " << port_ << "\n"
      << "Server.IdleTimeout: " << options.idleTimeout << "\n"
      << "Server.MaxPlayers: " << options.maxPlayers << "\n"
      << "Server.LogClient: " << (options.logClient ? "true" : "false") << "\n"
      << "Login.Timeout: " << options.loginTimeout << "\n"
      << "Login.AccountLength: 10\n"
      << "Login.PasswordLength: 10\n"
      // Password hashes at the least cost: these tests are not about it.
      << "Login.HashIterations: 1\n"
      << "Login.HashMemory: 8\n"
      << "Login.FailDelay: " << options.failDelay << "\n"
      << "Login.FailDelayMax: " << options.failDelayMax << "\n"
      << "Login.MaxFailures: " << options.maxFailures << "\n"
      << "Login.MaxPendingPerAddress: " << options.maxPendingPerAddress << "\n"
      << "Login.EarlyRefusal: " << options.earlyRefusal << "\n"
      << "Stats.Rate: 0s\n"
      << options.extra << "\n"
      << kGreeting << "\n%%\n";
  // Closing flushes the file; the server started next could otherwise read a partial
  // configuration.
  cfg.close();
  Start(options);
}

// The fatal assertions need a function that returns void, which a constructor is not. A failed one
// only leaves Start: the Server object still exists and the test goes on.
void Server::Start(const ServerOptions& options) {
  std::string dir =
      options.tarnvelDir.empty() ? data_ + "/" : options.tarnvelDir;
  std::string run = root_.File("run");
  pid_ = fork();
  if (pid_ == 0) {
    FILE* log = std::fopen(logPath_.c_str(), "w");
    dup2(fileno(log), STDERR_FILENO);
    setenv("TARNVEL_DIR", dir.c_str(), 1);
    // These are set after TARNVEL_DIR and may replace it. Each entry is split at its first equals
    // sign, so "A=b=c" sets A to "b=c"; an entry without one is skipped.
    for (const std::string& e : options.env) {
      auto eq = e.find('=');
      if (eq != std::string::npos) {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    // Files the server opens by relative path land in the temporary directory. On failure the
    // child leaves through _exit, so it does not run the test process's exit handlers or flush its
    // copied buffers.
    if (chdir(run.c_str()) != 0) _exit(127);
    execl(SERVER_BINARY, SERVER_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  // With a directory of the caller's choice the server need not use the port written above, so
  // waiting for it to be ready is left to the test.
  if (!options.tarnvelDir.empty()) return;
  ASSERT_TRUE(WaitLog("Accepting connections on:", 10000ms)) << Log();
  if (options.web) {
    ASSERT_TRUE(WaitLog("Web client on", 10000ms)) << Log();
  }
}

Server::~Server() {
  if (pid_ > 0 && Running()) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Blocks until the server has ended, so the log read below includes what it reports while
    // shutting down. root_ is destroyed after this body, so the file is still there.
    waitpid(pid_, &status, 0);
  }
  // A sanitizer build of the server reports what it finds on standard error.
  std::string log = Log();
  if (log.find("Sanitizer") != std::string::npos ||
      log.find("runtime error:") != std::string::npos) {
    ADD_FAILURE() << "the server reported a fault:\n" << log;
  }
}

void Server::Signal(int sig) {
  // After reaping, pid_ is -1, and kill with -1 would signal every process the user may signal.
  if (pid_ > 0) kill(pid_, sig);
}

bool Server::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes this return 0 while the child runs. Once it has ended, this call reaps it and
  // drops the status, so a test that wants the exit status must call WaitExit first.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::optional<int> Server::WaitExit(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A death by signal is reported as a shell does: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

std::string Server::PlayerFile(std::string_view accountKey) const {
  return data_ + "/players/" + std::string(accountKey) + ".trj";
}

std::string Server::Log() const { return ReadFile(logPath_); }

bool Server::WaitLog(std::string_view needle,
                     std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole log is searched each time, so a line written before the call counts too. The
    // deadline is checked after the search, so even a zero timeout looks once.
    if (Log().find(needle) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

Terminal::Terminal(int port, bool ipv6) : ScriptClient(port, ipv6) {}

Terminal::Terminal(int port, const FromAddress& from)
    : ScriptClient(port, from) {}

Terminal::Terminal(int port, ReceiveBuffer buffer)
    : ScriptClient(port, buffer) {}

Terminal::Terminal(int webPort, OverWebSocket ws) : ScriptClient(webPort) {
  std::string rest;
  std::string head = WsHandshake(Fd(), webPort, ws.origin, rest, ws.extra);
  ws_ = std::make_unique<WsDecoder>();
  if (!head.starts_with("HTTP/1.1 101 ")) {
    ADD_FAILURE() << "no upgrade: " << testing::PrintToString(head);
    MarkClosed();
  }
  // Bytes that came in behind the upgrade response may already be frames. ws_ must be set by now,
  // or Unframe would pass them on undecoded.
  Unframe(rest);
}

Terminal::Terminal(int port, UseTls) : ScriptClient(port) {
  tls_ = std::make_unique<TlsWire>();
  std::string err = tls_->Handshake(Fd());
  if (!err.empty()) ADD_FAILURE() << "TLS to port " << port << ": " << err;
}

// Defined here because the header only declares TlsWire, and destroying tls_ needs the complete
// type.
Terminal::~Terminal() = default;

std::string Terminal::Frame(std::string_view bytes) {
  return ws_ ? WsFrame(bytes) : std::string(bytes);
}

void Terminal::Unframe(std::string_view wire) {
  if (!ws_) {
    Arrived(wire);
    return;
  }
  std::string data;
  ws_->Feed(wire, data);
  Arrived(data);
}

bool Terminal::WriteWire(std::string_view bytes) {
  return tls_ ? tls_->Write(bytes) : ScriptClient::WriteWire(bytes);
}

ssize_t Terminal::ReadWire(char* buf, std::size_t size) {
  return tls_ ? tls_->Read(buf, size) : ScriptClient::ReadWire(buf, size);
}

// TLS can hold decrypted bytes already taken off the socket, which waiting on the socket alone
// would not reveal.
bool Terminal::WireBuffered() const { return tls_ && tls_->Pending(); }

void Arrive(Terminal& t, std::string_view account, std::string_view name) {
  t.CreateAccount(account, "secret-password", name);
  t.ReadUntil("You see exits: \033[0mnorth");
  // Takes in what still follows the exits, so that a test's next exact comparison starts with
  // fresh output.
  t.ReadFor(100ms);
}

void QuitSavedAndGone(Terminal& t) {
  t.Send("quit\n");
  std::string left = t.ReadToEOF();
  EXPECT_NE(std::string::npos,
            left.find("\n\033[32mYou have been saved.\r\n"
                      "\033[32mYou leave this world behind.\r\n"))
      << testing::PrintToString(left);
}

}  // namespace tarnvel::e2e
