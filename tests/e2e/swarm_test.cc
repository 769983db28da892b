// swarm end to end: makebots prepares the accounts, the real server runs on
// them and swarm plays them, all inside a network namespace of the test's
// own, where 127.0.0.1:4001 (which swarm always dials) belongs to nobody
// else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "login/password.h"
#include "support/temp_dir.h"

namespace tarnvel::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSwarmPort = 4001;
const char* const kBots[] = {"BOT10", "BOT11", "BOT12"};

// Moves this thread, and so every process and thread it starts from now on,
// into a new network namespace with its loopback up. Returns why that was
// not possible.
std::optional<std::string> PrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    return fmt::format("unshare(CLONE_NEWNET): {}", std::strerror(errno));
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return fmt::format("socket: {}", std::strerror(errno));
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::optional<std::string> err;
  if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    err = fmt::format("SIOCGIFFLAGS lo: {}", std::strerror(errno));
  } else {
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
      err = fmt::format("SIOCSIFFLAGS lo: {}", std::strerror(errno));
    }
  }
  close(fd);
  return err;
}

int Count(std::string_view text, std::string_view needle) {
  int n = 0;
  for (auto pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// A program started with its standard output and error going to one file.
class Process {
 public:
  Process(std::vector<std::string> argv, const fs::path& log,
          std::vector<std::pair<std::string, std::string>> env = {},
          const fs::path& cwd = {})
      : log_(log) {
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() {
    if (Running()) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::string Log() const { return ReadFile(log_.string()); }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }
  // Waits for the program to end, calling tick every 20 ms meanwhile;
  // returns its exit status, or nothing when it is still running after
  // timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout,
                          const std::function<void()>& tick = {}) {
    auto until = Clock::now() + timeout;
    while (Running()) {
      if (Clock::now() >= until) return std::nullopt;
      if (tick) tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  bool WaitLog(std::string_view needle, std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    while (Log().find(needle) == std::string::npos) {
      if (Clock::now() >= until || !Running()) {
        return Log().find(needle) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void Stop() {
    if (Running()) kill(pid_, SIGTERM);
    Wait(std::chrono::seconds(5));
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs argv on a terminal of its own (a pseudo-terminal 80 by 25) with env,
// and returns everything it wrote there, once it has ended; "" when it is
// still running after timeout (it is killed then).
std::string RunOnTerminal(
    std::vector<std::string> argv,
    const std::vector<std::pair<std::string, std::string>>& env,
    const fs::path& cwd, std::chrono::milliseconds timeout) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return "";
  std::string out;
  const auto until = Clock::now() + timeout;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (Clock::now() >= until) {
      kill(pid, SIGKILL);
      out.clear();
      break;
    }
    if (poll(&p, 1, 50) <= 0) continue;
    // Once the program has ended and its output is read, the terminal
    // reports an error (EIO) instead of an end of file.
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return out;
}

// A world whose start location has an exit in every direction a bot walks,
// all to one other room and back, so that every move of a bot is seen. No
// fights either: a bot whose HIT ANY PLAYER started one could not walk off
// for the rest of the run.
constexpr std::string_view kHubZone =
    "   Ref: HUBZONE\n"
    "  Zone: Hub\n"
    "Disabled: false\n"
    "%%\n"
    "  Ref: HUB\n"
    " Name: The Hub\n"
    "Start:\n"
    "Exits: N→YARD NE→YARD E→YARD SE→YARD S→YARD SW→YARD W→YARD NW→YARD "
    "U→YARD D→YARD\n"
    "Vetoes: COMBAT→Nobody fights in the hub.\n"
    "\n"
    "A round room with doors all around, a hatch above and one below.\n"
    "%%\n"
    "  Ref: YARD\n"
    " Name: The Yard\n"
    "Exits: N→HUB NE→HUB E→HUB SE→HUB S→HUB SW→HUB W→HUB NW→HUB U→HUB "
    "D→HUB\n"
    "Vetoes: COMBAT→Nobody fights in the yard.\n"
    "\n"
    "Every way out of the yard leads back into the hub.\n"
    "%%\n";

class Swarm : public testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PrivateNetwork()) {
      GTEST_SKIP() << "needs a private network namespace (run as root or "
                      "with CAP_SYS_ADMIN): "
                   << *why;
    }
    root_ = dir_.Path();
    data_ = root_ / "data";
    fs::create_directories(data_ / "zones");
    fs::create_directories(root_ / "run");
    std::ofstream(data_ / "zones" / "hub.trj") << kHubZone;
    std::ofstream(data_ / "config.trj") << "Server.Host: 127.0.0.1\n"
                                        << "Server.Port: " << kSwarmPort << "\n"
                                        << "Server.IdleTimeout: 10m\n"
                                        << "Server.MaxPlayers: 16\n"
                                        << "Login.Timeout: 20s\n"
                                        << "Login.HashIterations: 1\n"
                                        << "Login.HashMemory: 8\n"
                                        << "Stats.Rate: 0s\n"
                                        << "\n"
                                        << "Welcome to the swarm test!\n%%\n";
  }

  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"TARNVEL_DIR", (data_ / "config.trj").string()}};
  }

  // Runs makebots as an operator would, its data directory found through
  // TARNVEL_DIR like the server's.
  void MakeBots(std::vector<std::string> args) {
    args.insert(args.begin(), MAKEBOTS_BINARY);
    Process p(args, root_ / "makebots.log", Env(), root_ / "run");
    auto status = p.Wait(std::chrono::seconds(30));
    ASSERT_EQ(0, status.value_or(-1)) << p.Log();
  }

  std::unique_ptr<Process> StartServer() {
    auto server =
        std::make_unique<Process>(std::vector<std::string>{SERVER_BINARY},
                                  root_ / "server.log", Env(), root_ / "run");
    EXPECT_TRUE(server->WaitLog("Accepting connections on: 127.0.0.1:4001",
                                std::chrono::seconds(10)))
        << server->Log();
    return server;
  }

  // Runs a swarm program with args and TARNVEL_SWARM_MINUTE_MS minuteMs to
  // its end, calling tick meanwhile; returns its log and how long it ran.
  std::pair<std::string, Clock::duration> RunSwarm(
      const char* binary, std::vector<std::string> args,
      std::chrono::milliseconds minute, std::chrono::milliseconds timeout,
      const std::function<void()>& tick = {}) {
    args.insert(args.begin(), binary);
    auto start = Clock::now();
    Process p(args, root_ / "swarm.log",
              {{"TARNVEL_SWARM_MINUTE_MS", std::to_string(minute.count())}},
              root_ / "run");
    auto status = p.Wait(timeout, tick);
    auto took = Clock::now() - start;
    EXPECT_EQ(0, status.value_or(-1)) << "swarm did not end well\n" << p.Log();
    return {p.Log(), took};
  }

  // The whole play-through: three bots log in, walk and quit while a
  // player in the start location watches them come and go. Returns swarm's
  // log.
  std::string ExpectPlayThrough(const char* binary,
                                std::chrono::milliseconds minute,
                                std::vector<std::string> extra = {}) {
    MakeBots({"-n", "3", "-o", "10"});
    auto server = StartServer();
    EXPECT_TRUE(server->Running());
    if (!server->Running()) return "";

    Terminal watcher(kSwarmPort);
    watcher.AnswerProbe();
    watcher.CreateAccount("watcher-account", "watcher-password", "Watcher");
    std::string seen;
    std::vector<std::string> args = {"-n", "3", "-o", "10", "-t", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto [log, took] = RunSwarm(
        binary, args, minute, minute + std::chrono::seconds(30),
        [&] { seen += watcher.ReadFor(std::chrono::milliseconds(1)); });

    EXPECT_NE(std::string::npos,
              log.find("Launching 3 bots (10 - 12), for 1 minutes"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Running...")) << log;
    EXPECT_TRUE(log.ends_with("...finished run.\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error")) << log;
    EXPECT_NE(std::string::npos,
              log.find("Summary of the run:\n"
                       "  bots launched:   3 (BOT10 - BOT12)\n"
                       "  logged in:       3 bots, 3 logins\n"
                       "  failed logins:   none\n"
                       "  commands sent:   "))
        << log;
    // Written to a file, the output has no progress line.
    EXPECT_EQ(std::string::npos, log.find("\033[K")) << log;

    for (const char* bot : kBots) {
      const std::string key = login::AccountKey(bot);
      EXPECT_TRUE(server->WaitLog("Quitting: " + key, std::chrono::seconds(5)))
          << bot << "\n"
          << server->Log();
    }
    seen += watcher.ReadFor(std::chrono::milliseconds(100));
    // BOT10 plays Botba, BOT11 Botbb, BOT12 Botbc.
    for (const char* name : {"Botba", "Botbb", "Botbc"}) {
      EXPECT_NE(std::string::npos, seen.find(std::string(name) + " leaves "))
          << name << " never walked off\n"
          << seen;
    }

    const std::string slog = server->Log();
    for (const char* bot : kBots) {
      const std::string key = login::AccountKey(bot);
      EXPECT_EQ(1, Count(slog, "Login by: " + key)) << bot << "\n" << slog;
      EXPECT_EQ(1, Count(slog, "Quitting: " + key)) << bot << "\n" << slog;
    }
    for (const char* bad : {"rror", "panic", "warning", "Invalid"}) {
      EXPECT_EQ(std::string::npos, slog.find(bad)) << bad << "\n" << slog;
    }
    EXPECT_TRUE(server->Running()) << slog;
    server->Stop();
    return log;
  }

  test::TempDir dir_{"swarm"};
  fs::path root_;
  fs::path data_;
};

TEST_F(Swarm, BotsLogInWalkAndQuit) {
  ExpectPlayThrough(SWARM_QUICK_BINARY, std::chrono::milliseconds(8000));
}

// The number a line of swarm's summary gives ("  bytes received:  900").
long long SummaryFigure(const std::string& log, std::string_view label) {
  const auto at = log.find(std::string(label) + ":");
  if (at == std::string::npos) return -1;
  return std::atoll(log.c_str() + at + label.size() + 1);
}

TEST_F(Swarm, BotsAskingForMccp2InflateWhatTheyRead) {
  const std::string log = ExpectPlayThrough(
      SWARM_QUICK_BINARY, std::chrono::milliseconds(8000), {"--mccp2"});
  const long long received = SummaryFigure(log, "bytes received");
  const long long inflated = SummaryFigure(log, "bytes inflated");
  EXPECT_GT(received, 0) << log;
  EXPECT_GT(inflated, received) << log;
}

// The real swarm program for its real minute; too slow to run every time.
TEST_F(Swarm, RealProgramForOneMinute) {
  if (std::getenv("TARNVEL_E2E_SLOW") == nullptr) {
    GTEST_SKIP() << "set TARNVEL_E2E_SLOW=1 to run swarm for a whole minute";
  }
  ExpectPlayThrough(SWARM_BINARY, std::chrono::minutes(1));
}

TEST_F(Swarm, WithoutServerEveryBotFailsToConnectAndTheRunEndsOnTime) {
  const auto minute = std::chrono::milliseconds(3000);
  auto [log, took] = RunSwarm(SWARM_QUICK_BINARY, {"-n", "3", "-o", "10"},
                              minute, std::chrono::seconds(30));
  for (const char* bot : kBots) {
    EXPECT_EQ(1, Count(log, fmt::format("[{}] Error: ", bot))) << bot << "\n"
                                                               << log;
  }
  EXPECT_NE(std::string::npos, log.find("127.0.0.1:4001")) << log;
  EXPECT_NE(std::string::npos,
            log.find("  never logged in: 3 bots (could not connect: 3)\n"))
      << log;
  EXPECT_TRUE(log.ends_with("...finished run.\n")) << log;
  // The bots are in their 30 seconds of waiting when the run ends; the quit
  // cuts that short.
  EXPECT_LT(took, minute + std::chrono::seconds(3)) << log;
  EXPECT_GE(took, minute) << log;
}

// Plays the server's side of a connection up to an account prompt that is
// followed by the input sequence of a 24-row terminal instead of 25 rows.
class WrongPromptServer {
 public:
  WrongPromptServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(kSwarmPort);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          listen(fd_, 16) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~WrongPromptServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : sessions_) t.join();
    close(fd_);
  }
  bool ok() const { return ok_; }
  int sessions() const { return served_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      ++served_;
      sessions_.emplace_back([this, conn] { session(conn); });
    }
  }
  void write(int conn, std::string_view s) {
    ::send(conn, s.data(), s.size(), MSG_NOSIGNAL);
  }
  void session(int conn) {
    write(conn, ProbeText());
    std::string got;
    char buf[256];
    while (got.find('R') == std::string::npos && !stop_) {
      pollfd p{conn, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    write(conn, ProbeEnd(25));
    // What a 25-row terminal gets, up to the prompt's input sequence.
    write(conn, Screen{80, 25}.Setup());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Screen rows24{80, 24};
    write(conn, rows24.Output() + "\033[0m" +
                    std::string(kAccountPromptFolded) + rows24.Input());
    // Something more, in case the prompt came in the same read as the
    // status line and the bot reads again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write(conn, "\r\n");
    while (!stop_) {
      pollfd p{conn, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (recv(conn, buf, sizeof buf, 0) <= 0) break;
    }
    close(conn);
  }

  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
  std::vector<std::thread> sessions_;  // touched by thread_ alone until join
};

TEST_F(Swarm, AccountPromptWithoutTheInputSequenceOf25RowsFailsTheLogin) {
  WrongPromptServer server;
  ASSERT_TRUE(server.ok()) << std::strerror(errno);
  auto [log, took] =
      RunSwarm(SWARM_QUICK_BINARY, {"-n", "3", "-o", "10"},
               std::chrono::milliseconds(3000), std::chrono::seconds(30));
  for (const char* bot : kBots) {
    EXPECT_EQ(1, Count(log, fmt::format("[{0}] Error: [{0}] Unexpected "
                                        "response: ",
                                        bot)))
        << bot << "\n"
        << log;
  }
  EXPECT_NE(std::string::npos,
            log.find("want: \"leave the server.\\x1b[24;25r\\x1b8\\x1b[0m"
                     "\\x1b[35m\""))
      << log;
  EXPECT_EQ(3, server.sessions());
  EXPECT_NE(std::string::npos,
            log.find("  never logged in: 3 bots (answer did not match: 3)\n"))
      << log;
  EXPECT_TRUE(log.ends_with("...finished run.\n")) << log;
}

TEST_F(Swarm, LongWorkShowsItsProgressOnATerminal) {
  const std::string makebots =
      RunOnTerminal({MAKEBOTS_BINARY, "-n", "40"}, Env(), root_ / "run",
                    std::chrono::seconds(60));
  EXPECT_NE(std::string::npos,
            makebots.find("\r\033[KPreparing bot accounts: 40 of 40 (100%)"))
      << makebots;
  EXPECT_NE(std::string::npos, makebots.find("Prepared 40 bots (0 - 39)"))
      << makebots;
  // Without a server every bot fails to connect, which is all this needs.
  const std::string swarm = RunOnTerminal(
      {SWARM_QUICK_BINARY, "-n", "3"}, {{"TARNVEL_SWARM_MINUTE_MS", "1500"}},
      root_ / "run", std::chrono::seconds(30));
  EXPECT_NE(std::string::npos, swarm.find("\r\033[KRunning: ")) << swarm;
  EXPECT_NE(std::string::npos, swarm.find("Summary of the run:")) << swarm;
  EXPECT_NE(std::string::npos, swarm.find("...finished run.")) << swarm;
}

TEST_F(Swarm, MakebotsInAPipeShowsNoProgress) {
  MakeBots({"-n", "40"});
  const std::string log = ReadFile((root_ / "makebots.log").string());
  EXPECT_EQ(std::string::npos, log.find("Preparing")) << log;
  EXPECT_NE(std::string::npos, log.find("Prepared 40 bots (0 - 39)")) << log;
}

}  // namespace
}  // namespace tarnvel::e2e
