#include "harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/path.h"
#include "tls_wire.h"

namespace tarnvel::e2e {

namespace fs = std::filesystem;

namespace {

std::string Crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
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
    options.extra =
        "Web.Host: 127.0.0.1\nWeb.Port: " + std::to_string(webPort_) +
        "\nWeb.Dir: " + std::string(E2E_TESTDATA) + "/../../../web\n" +
        options.extra;
  }
  // The greeting's text follows the keys after a blank line; without a line
  // feed of its own the last extra line would run into it, and the greeting
  // would be read as part of that key's value.
  if (!options.extra.empty() && !options.extra.ends_with('\n')) {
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
  cfg.close();
  Start(options);
}

void Server::Start(const ServerOptions& options) {
  std::string dir =
      options.tarnvelDir.empty() ? data_ + "/" : options.tarnvelDir;
  std::string run = root_.File("run");
  pid_ = fork();
  if (pid_ == 0) {
    FILE* log = std::fopen(logPath_.c_str(), "w");
    dup2(fileno(log), STDERR_FILENO);
    setenv("TARNVEL_DIR", dir.c_str(), 1);
    for (const std::string& e : options.env) {
      auto eq = e.find('=');
      if (eq != std::string::npos) {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    if (chdir(run.c_str()) != 0) _exit(127);
    execl(SERVER_BINARY, SERVER_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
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
  if (pid_ > 0) kill(pid_, sig);
}

bool Server::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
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
    if (Log().find(needle) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::string Screen::Output() const {
  return "\0337\033[1;" + std::to_string(height - 3) + "r\033[" +
         std::to_string(height - 3) + ";1H";
}

std::string Screen::Input() const {
  return "\033[" + std::to_string(height - 1) + ";" + std::to_string(height) +
         "r\0338\033[0m\033[35m";
}

std::string Screen::Reset() const {
  return "\0337\033[1;" + std::to_string(height) + "r\033[" +
         std::to_string(height) + ";1H\033[0m";
}

std::string Screen::Setup() const {
  return "\033[" + std::to_string(height - 2) + ";1H\033[44m\033[37m\033[0K" +
         " Terminal: " + std::to_string(width) + "x" + std::to_string(height) +
         Input();
}

std::string Screen::Wrap(std::string_view msg) const {
  return Crlf(Output() + "\033[0m" + std::string(msg) + Input());
}

std::string ProbeText() {
  return "\033[2J\033[3;1H"
         "     Will try to determine terminal size,\r\n"
         "     otherwise 80x25 will be assumed.\r\n"
         "     Hit enter to continue..."
         "\033[255;255H\033[30m\033[40m\033[6n";
}

std::string Offers() {
  // IAC DO NAWS, IAC DO TTYPE, IAC WILL EOR, then IAC WILL GMCP, IAC WILL
  // MSSP, IAC WILL CHARSET and IAC WILL MCCP2.
  return "\xff\xfd\x1f\xff\xfd\x18\xff\xfb\x19"
         "\xff\xfb\xc9\xff\xfb\x46\xff\xfb\x2a\xff\xfb\x56";
}

std::string ProbeEnd(int height) {
  return "\033[0m\033[2J\033[" + std::to_string(height) + ";1H\0337";
}

Terminal::Terminal(int port, bool ipv6) {
  int rc = -1;
  if (ipv6) {
    fd_ = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    rc = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    rc = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) ADD_FAILURE() << "cannot connect to port " << port;
}

Terminal::Terminal(int port, const FromAddress& from) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, from.ipv4.c_str(), &local.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ADD_FAILURE() << "cannot bind to " << from.ipv4;
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port << " from " << from.ipv4;
  }
}

Terminal::Terminal(int port, ReceiveBuffer buffer) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer.bytes,
                 sizeof buffer.bytes) != 0) {
    ADD_FAILURE() << "cannot set the receive buffer";
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port;
  }
}

Terminal::Terminal(int webPort, OverWebSocket ws) : Terminal(webPort) {
  ws_ = std::make_unique<WsDecoder>();
  std::string rest;
  std::string head = WsHandshake(fd_, webPort, ws.origin, rest, ws.extra);
  if (!head.starts_with("HTTP/1.1 101 ")) {
    ADD_FAILURE() << "no upgrade: " << testing::PrintToString(head);
    eof_ = true;
  }
  ws_->Feed(rest, pending_);
}

Terminal::Terminal(int port, UseTls) : Terminal(port) {
  tls_ = std::make_unique<TlsWire>();
  std::string err = tls_->Handshake(fd_);
  if (!err.empty()) ADD_FAILURE() << "TLS to port " << port << ": " << err;
}

Terminal::~Terminal() {
  if (fd_ >= 0) close(fd_);
}

int Terminal::LocalPort() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void Terminal::Send(std::string_view bytes) {
  SendRaw(ws_ ? WsFrame(bytes) : std::string(bytes));
}

void Terminal::SendRaw(std::string_view bytes) {
  if (tls_) {
    if (!tls_->Write(bytes)) ADD_FAILURE() << "send failed";
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "send failed";
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool Terminal::fill(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (!(tls_ && tls_->Pending()) &&
      poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
    return false;
  }
  char buf[4096];
  ssize_t n =
      tls_ ? tls_->Read(buf, sizeof buf) : recv(fd_, buf, sizeof buf, 0);
  if (tls_ && n == 0) return true;
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  wireBytes_ += static_cast<std::size_t>(n);
  std::string got;
  if (ws_) {
    ws_->Feed(std::string_view(buf, static_cast<std::size_t>(n)), got);
  } else {
    got.assign(buf, static_cast<std::size_t>(n));
  }
  if (!mccp2_) {
    pending_ += got;
  } else if (!mccp2_->Feed(got, pending_)) {
    ADD_FAILURE() << mccp2_->Error();
  }
  return true;
}

std::string Terminal::ReadUntil(std::string_view needle,
                                std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto pos = pending_.find(needle);
    if (pos != std::string::npos) {
      std::string out = pending_.substr(0, pos + needle.size());
      pending_.erase(0, pos + needle.size());
      return out;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left <= 0ms || (!fill(left) && eof_) ||
        std::chrono::steady_clock::now() >= until) {
      if (pending_.find(needle) != std::string::npos) continue;
      ADD_FAILURE() << "did not receive " << testing::PrintToString(needle)
                    << "\nreceived: " << testing::PrintToString(pending_);
      std::string out = std::move(pending_);
      pending_.clear();
      return out;
    }
  }
}

std::string Terminal::ReadFor(std::chrono::milliseconds quiet) {
  while (fill(quiet)) {
  }
  std::string out = std::move(pending_);
  pending_.clear();
  return out;
}

std::string Terminal::ReadToEOF(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!eof_ && std::chrono::steady_clock::now() < until) {
    fill(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
  }
  if (!eof_) ADD_FAILURE() << "connection still open";
  std::string out = std::move(pending_);
  pending_.clear();
  return out;
}

Screen Terminal::AnswerProbe(int rows, int cols) {
  std::string probe = ReadUntil("\033[6n");
  EXPECT_EQ(Offers() + ProbeText(), probe);
  Screen screen;
  if (rows == 0) {
    Send("\r\n");
  } else {
    Send("\033[" + std::to_string(rows) + ";" + std::to_string(cols) + "R");
    screen = Screen{cols, rows};
  }
  std::string layout = ProbeEnd(screen.height) + screen.Setup();
  EXPECT_EQ(layout, ReadUntil(layout));
  screen_ = screen;
  return screen;
}

std::string Terminal::ReadToAccountPrompt() {
  return ReadUntil("server." + screen_.Input());
}

void Terminal::CreateAccount(std::string_view account,
                             std::string_view password, std::string_view name,
                             std::string_view gender) {
  ReadToAccountPrompt();
  Send("\n");
  ReadUntil("Enter text to use for your new account ID");
  Send(std::string(account) + "\n");
  ReadUntil("Enter a password to use for your account ID");
  Send(std::string(password) + "\n");
  ReadUntil("Enter your password again to confirm");
  Send(std::string(password) + "\n");
  ReadUntil("Enter a name for your character");
  Send(std::string(name) + "\n");
  ReadUntil("to be male or female?");
  Send(std::string(gender) + "\n");
  ReadUntil("You step into another world...");
}

void Arrive(Terminal& t, std::string_view account, std::string_view name) {
  t.CreateAccount(account, "secret-password", name);
  t.ReadUntil("You see exits: \033[0mnorth");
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
