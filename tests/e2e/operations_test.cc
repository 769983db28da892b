// What an operator watches: the metrics a Prometheus server scrapes, and the
// messages a service manager reads on its notification socket.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "harness.h"
#include "support/temp_dir.h"

namespace tarnvel::e2e {
namespace {

using ::testing::HasSubstr;

// Runs the server beside the programs that observe it and checks what they receive. The metrics
// tests bring players to a known state and then read the counters, first by a plain HTTP GET and
// then through a Prometheus process that scrapes the server. The service test binds a datagram
// socket in place of the service manager and follows the messages from start to exit. Tests that
// need an outside program skip what depends on it when it is not installed.
constexpr std::string_view kPasswordPrompt =
    "Enter the password for your account ID or just press enter to cancel.";

// One GET over a fresh connection to 127.0.0.1:port; returns the whole
// response ("" when nothing could be read).
std::string httpGet(int port, std::string_view path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    // Connection: close matters here: the loop below reads until the server closes the connection
    // and does not look at any length header.
    const std::string req =
        "GET " + std::string(path) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::write(fd, req.data(), req.size());
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) > 0) got.append(buf, n);
  }
  ::close(fd);
  return got;
}

// The part after the blank line that ends the headers: "HTTP/1.1 200 OK\r\n\r\nup 1" gives "up 1".
// A response without that line, such as the "" of a failed connection, gives "".
std::string body(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

TEST(Metrics, CountersFollowALoginAFailureAndASave) {
  const int metricsPort = FreePort();
  ServerOptions o;
  o.extra =
      "Metrics.Host: 127.0.0.1\nMetrics.Port: " + std::to_string(metricsPort) +
      "\n";
  Server server(o);
  // The port was chosen before the server started, so wait until the log says that it is being
  // served.
  ASSERT_TRUE(server.WaitLog("Metrics on http://127.0.0.1:" +
                             std::to_string(metricsPort) + "/metrics"))
      << server.Log();

  Terminal ann(server.Port());
  ann.AnswerProbe();
  Arrive(ann, "metrics-account", "Ann");
  ann.Send("save\n");
  ann.ReadUntil("saved");
  // This connection stays open at the login after its failure. It is the one counted as pending
  // below, while Ann's is the one playing.
  Terminal stranger(server.Port());
  stranger.AnswerProbe();
  stranger.ReadToAccountPrompt();
  stranger.Send("no-such-account\n");
  stranger.ReadUntil(kPasswordPrompt);
  stranger.Send("some password\n");
  // Waiting for the refusal makes sure that the failure has happened before the scrape.
  stranger.ReadUntil("Account ID or password is incorrect.");

  const std::string scrape = body(httpGet(metricsPort, "/metrics"));
  // Two saves: the new account written as it arrived, then SAVE.
  for (const char* line :
       {"tarnvel_players 1\n", "tarnvel_logins_total 1\n",
        "tarnvel_login_failures_total 1\n", "tarnvel_saves_total 2\n",
        "tarnvel_save_failures_total 0\n",
        "tarnvel_connections{kind=\"tcp\",stage=\"playing\"} 1\n",
        "tarnvel_connections{kind=\"tcp\",stage=\"pending\"} 1\n",
        "tarnvel_save_seconds_count 2\n"}) {
    // The newline in each expected line keeps "tarnvel_players 1" from matching a value such as
    // 10.
    EXPECT_THAT(scrape, HasSubstr(line));
  }
  EXPECT_THAT(scrape, Not(HasSubstr("tarnvel_commands_total 0\n")));
  EXPECT_THAT(scrape, Not(HasSubstr("tarnvel_sent_bytes_total 0\n")));

  // The skip comes after the checks above, so those count even where promtool is missing.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool is not installed";
  }
  const std::string file = server.DataDir() + "/scrape.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete when
  // promtool reads it.
  std::ofstream(file) << scrape;
  EXPECT_EQ(0, std::system(("promtool check metrics < " + file).c_str()));
}

// Returns the first of these paths that can be executed, or "" when there is none, on which the
// caller skips its test.
std::string prometheusBinary() {
  for (const char* p : {"/usr/bin/prometheus", "/usr/sbin/prometheus"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

// A real Prometheus server scraping 127.0.0.1:target every second, with its
// own storage in a temporary directory.
class Prometheus {
 public:
  Prometheus(const std::string& binary, int target) : port_(FreePort()) {
    const auto cfg = dir_ / "prometheus.yml";
    std::ofstream(cfg) << "global:\n  scrape_interval: 1s\n"
                       << "scrape_configs:\n  - job_name: tarnvel\n"
                       << "    static_configs:\n"
                       << "      - targets: ['127.0.0.1:" << target << "']\n";
    const std::string config = "--config.file=" + cfg.string();
    const std::string storage =
        "--storage.tsdb.path=" + (dir_ / "data").string();
    const std::string listen =
        "--web.listen-address=127.0.0.1:" + std::to_string(port_);
    // The arguments are built before the fork, so the child has little to do but redirect its
    // output and exec.
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string log = (dir_ / "prometheus.log").string();
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      ::execl(binary.c_str(), binary.c_str(), config.c_str(), storage.c_str(),
              listen.c_str(), static_cast<char*>(nullptr));
      // Reached when exec fails. _Exit ends the child without running the exit handlers it
      // inherited from the test process.
      std::_Exit(127);
    }
  }
  ~Prometheus() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal. Waiting for the child also keeps it from running on while the temporary directory's
    // members are destroyed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The answer to an instant query, polled until it holds want or a minute
  // has passed; returns the last answer.
  std::string QueryUntil(std::string_view query, std::string_view want) {
    std::string got;
    // 240 rounds of 250 ms make the minute. A server that is not listening yet gives "", so the
    // loop also waits for Prometheus to start. The query is put into the URL unencoded.
    for (int i = 0; i < 240; ++i) {
      got = body(httpGet(port_, "/api/v1/query?query=" + std::string(query)));
      if (got.find(want) != std::string::npos) break;
      std::this_thread::sleep_for(250ms);
    }
    return got;
  }

 private:
  // Must stay declared before dir_, which is initialised from it.
  test::TempDir tmp_{"prometheus"};
  const std::filesystem::path dir_ = tmp_.Path();
  int port_;
  pid_t pid_ = -1;
};

TEST(Metrics, ARealPrometheusScrapesTheServer) {
  const std::string binary = prometheusBinary();
  if (binary.empty()) GTEST_SKIP() << "prometheus is not installed";
  const int metricsPort = FreePort();
  ServerOptions o;
  // Ann stays in the game while Prometheus starts.
  o.idleTimeout = "2m";
  o.extra =
      "Metrics.Host: 127.0.0.1\nMetrics.Port: " + std::to_string(metricsPort) +
      "\n";
  Server server(o);
  Terminal ann(server.Port());
  ann.AnswerProbe();
  Arrive(ann, "scraped-account", "Ann");
  // Started after Ann has arrived, because the query below returns at the first sample it sees and
  // that one must already say 1.
  Prometheus prometheus(binary, metricsPort);
  const std::string got = prometheus.QueryUntil(
      "tarnvel_players", "\"job\":\"tarnvel\"},\"value\":[");
  EXPECT_THAT(got, HasSubstr("\"__name__\":\"tarnvel_players\""));
  // A sample is a pair of time and value, with the value as a string: in [12.5,"1"] this matches
  // the end.
  EXPECT_THAT(got, HasSubstr(",\"1\"]")) << got;
}

// The service manager's end of NOTIFY_SOCKET.
class FakeManager {
 public:
  // Binds the socket at once, so the manager must exist before a server that is to notify it
  // starts.
  explicit FakeManager(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed structure keeps its
    // terminating zero.
    path_.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    timeval patience{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  }
  ~FakeManager() {
    ::close(fd_);
    // Closing a bound Unix socket leaves its file behind, so it is removed here.
    std::filesystem::remove(path_);
  }
  // Reads messages until one starts with prefix; returns it, or nothing
  // after twenty seconds of silence.
  std::optional<std::string> Await(std::string_view prefix) {
    char buf[512];
    for (;;) {
      // Each recv takes one datagram, which is one message. The twenty seconds start afresh with
      // each call, and a timeout shows as a negative result.
      ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
      if (n < 0) return std::nullopt;
      std::string msg(buf, static_cast<std::size_t>(n));
      // Messages that do not match are discarded, so callers must await them in the order they are
      // sent.
      if (msg.starts_with(prefix)) return msg;
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(Service, ReadyWhenListeningStatusWithPlayersStoppingAtShutdown) {
  const test::TempDir dir("notify");
  const std::string socketPath = dir.File("notify");
  // Declared before the server and so destroyed after it: the socket stays bound as long as the
  // server runs.
  FakeManager manager(socketPath);
  ServerOptions o;
  o.env = {"NOTIFY_SOCKET=" + socketPath};
  Server server(o);
  EXPECT_EQ("READY=1", manager.Await("READY="));
  EXPECT_EQ("STATUS=0 players in the game.", manager.Await("STATUS="));
  Terminal ann(server.Port());
  ann.AnswerProbe();
  Arrive(ann, "service-account", "Ann");
  // The status follows within a beat (5 seconds at most).
  EXPECT_EQ("STATUS=1 players in the game.", manager.Await("STATUS="));
  server.Signal(SIGTERM);
  EXPECT_EQ("STOPPING=1", manager.Await("STOPPING="));
  // Announcing the stop is not enough: the process must also end within ten seconds with status 0.
  EXPECT_EQ(0, server.WaitExit(10000ms));
}

}  // namespace
}  // namespace tarnvel::e2e
