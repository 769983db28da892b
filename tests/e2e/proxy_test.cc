// The game behind a TCP proxy that speaks the PROXY protocol: a real HAProxy
// in front of the server, and connections that fake being one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"
#include "support/temp_dir.h"

namespace tarnvel::e2e {
namespace {

// Compared with everything a refused connection receives up to its end, so a probe sent before the
// refusal would fail these tests too.
constexpr std::string_view kQuotaRefusal =
    "\033[31m\nToo many connection attempts, please wait before trying "
    "again.\n\n\033[0m";

// Returns the first of the two paths that this user may execute, or an empty string, on which the
// test skips itself.
std::string haproxyBinary() {
  for (const char* p : {"/usr/sbin/haproxy", "/usr/bin/haproxy"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

// HAProxy in TCP mode on a free port of 127.0.0.1, passing every connection
// to the game port with a version 2 PROXY header.
class Haproxy {
 public:
  // The configuration is written through a temporary stream, which is closed at the end of its
  // statement, so the file is complete on disk before the fork.
  Haproxy(const std::string& binary, int gamePort) : port_(FreePort()) {
    const auto cfg = dir_ / "haproxy.cfg";
    std::ofstream(cfg) << "global\n"
                       << "  maxconn 64\n"
                       << "defaults\n"
                       << "  mode tcp\n"
                       << "  timeout connect 5s\n"
                       << "  timeout client 30s\n"
                       << "  timeout server 30s\n"
                       << "frontend game\n"
                       << "  bind 127.0.0.1:" << port_ << "\n"
                       << "  default_backend tarnvel\n"
                       << "backend tarnvel\n"
                       << "  server s1 127.0.0.1:" << gamePort
                       << " send-proxy-v2\n";
    // With -db HAProxy stays in the foreground, so pid_ is the proxy itself and the destructor's
    // signal and wait reach it.
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string log = (dir_ / "haproxy.log").string();
      std::freopen(log.c_str(), "w", stdout);
      // Append mode, because "w" would truncate the log just opened for stdout.
      std::freopen(log.c_str(), "a", stderr);
      ::execl(binary.c_str(), binary.c_str(), "-db", "-f", cfg.c_str(),
              static_cast<char*>(nullptr));
      // Reached when execl fails. _Exit skips the exit handlers and static destructors that the
      // child copied from the test process.
      std::_Exit(127);
    }
  }
  // Runs before the members are destroyed, so the proxy has ended when its folder goes. The check
  // matters after a failed fork: kill with a pid of -1 would signal every process the user may
  // signal.
  ~Haproxy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

  // Waits until the proxy accepts connections; returns whether it did in
  // ten seconds.
  bool WaitListening() const {
    for (int i = 0; i < 200; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up =
          ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
      ::close(fd);
      if (up) return true;
      ::usleep(50'000);
    }
    return false;
  }

 private:
  // Must stay above dir_, which is initialised from it; members are initialised in the order of
  // declaration.
  test::TempDir tmp_{"haproxy"};
  const std::filesystem::path dir_ = tmp_.Path();
  int port_;
  pid_t pid_ = -1;
};

// Two slots a minute for an address: the third connection within the window is the one refused.
ServerOptions proxied(std::string trusted) {
  ServerOptions o;
  o.logClient = true;
  o.extra =
      "Quota.Slots: 2\nQuota.Window: 60s\nServer.TrustedProxies: " + trusted +
      "\n";
  return o;
}

TEST(Proxy, ClientsBehindHaproxyAreCountedApartByTheQuota) {
  const std::string binary = haproxyBinary();
  if (binary.empty()) GTEST_SKIP() << "haproxy is not installed";
  Server server(proxied("127.0.0.1"));
  Haproxy proxy(binary, server.Port());
  ASSERT_TRUE(proxy.WaitListening()) << "haproxy did not start";
  Terminal first(proxy.Port(), FromAddress{"127.0.0.2"});
  first.AnswerProbe();
  Terminal second(proxy.Port(), FromAddress{"127.0.0.2"});
  second.AnswerProbe();
  EXPECT_TRUE(server.WaitLog("connection from: 127.0.0.2:")) << server.Log();

  // The third from 127.0.0.2 is over its quota; 127.0.0.3 has its own, which
  // it could not have if the server counted the proxy's address.
  Terminal third(proxy.Port(), FromAddress{"127.0.0.2"});
  EXPECT_EQ(kQuotaRefusal, third.ReadToEOF());
  Terminal other(proxy.Port(), FromAddress{"127.0.0.3"});
  other.AnswerProbe();
  other.ReadToAccountPrompt();
  EXPECT_TRUE(server.WaitLog("connection from: 127.0.0.3:")) << server.Log();
}

// Connects straight to the game port from the trusted address, so "look" arrives where the header
// is due.
TEST(Proxy, TrustedProxyWithoutAHeaderIsRefusedAndLogged) {
  Server server(proxied("127.0.0.1"));
  Terminal t(server.Port());
  t.Send("look\r\n");
  t.ReadToEOF();
  EXPECT_TRUE(t.Closed());
  EXPECT_TRUE(server.WaitLog(
      "Refused connection from trusted proxy 127.0.0.1: no valid PROXY "
      "header (no PROXY header)"))
      << server.Log();
}

TEST(Proxy, HeaderFromAnUntrustedAddressIsOnlyGarbage) {
  Server server(proxied("127.0.0.9"));
  Terminal t(server.Port(), FromAddress{"127.0.0.2"});
  t.Send("PROXY TCP4 10.9.9.9 127.0.0.1 4242 4001\r\n");
  EXPECT_TRUE(server.WaitLog("connection from: 127.0.0.2:")) << server.Log();
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  EXPECT_EQ(std::string::npos, server.Log().find("10.9.9.9")) << server.Log();
}

// With a single slot, the second connection already shows which address was counted.
ServerOptions webBehind(std::string trusted) {
  ServerOptions o;
  o.web = true;
  o.extra =
      "Quota.Slots: 1\nQuota.Window: 60s\nServer.TrustedProxies: " + trusted +
      "\n";
  return o;
}

OverWebSocket forwardedFor(std::string_view client) {
  return OverWebSocket{
      "", "X-Forwarded-For: 10.9.9.9, " + std::string(client) + "\r\n"};
}

TEST(Proxy, WebSessionsFromATrustedProxyCountTheForwardedClient) {
  Server server(webBehind("127.0.0.1"));
  Terminal ann(server.WebPort(), forwardedFor("198.51.100.1"));
  EXPECT_EQ(Offers() + ProbeText(), ann.ReadUntil("\033[6n"));
  Terminal bob(server.WebPort(), forwardedFor("198.51.100.2"));
  EXPECT_EQ(Offers() + ProbeText(), bob.ReadUntil("\033[6n"));
  Terminal again(server.WebPort(), forwardedFor("198.51.100.1"));
  EXPECT_EQ(kQuotaRefusal, again.ReadToEOF());
}

TEST(Proxy, ForwardedHeadersFromOthersAreIgnored) {
  Server server(webBehind("127.0.0.9"));
  Terminal ann(server.WebPort(), forwardedFor("198.51.100.1"));
  EXPECT_EQ(Offers() + ProbeText(), ann.ReadUntil("\033[6n"));
  // Another forwarded client, but the same real address: over its quota.
  Terminal bob(server.WebPort(), forwardedFor("198.51.100.2"));
  EXPECT_EQ(kQuotaRefusal, bob.ReadToEOF());
}

}  // namespace
}  // namespace tarnvel::e2e
