// End-to-end tests of the web listener: the page's files over HTTP, and game
// sessions over WebSocket that must be byte for byte what telnet gets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "ws_client.h"

namespace tarnvel::e2e {
namespace {

const std::string kServerFull =
    "\033[31m\nServer too busy. Please come back in a short while.\n\n\033[0m";
const std::string kTooManyLoggingIn =
    "\033[31m\nToo many players are logging in right now. Please come back in "
    "a short while.\n\n\033[0m";
const std::string kTooMany =
    "\033[31m\nToo many connection attempts, please wait before trying "
    "again.\n\n\033[0m";

ServerOptions WebOptions(std::string extra = "") {
  ServerOptions o;
  o.web = true;
  // The greeting's free text follows the extra lines after a blank line.
  o.extra = extra.empty() ? extra : extra + "\n";
  return o;
}

// Plays a whole login on t: the probe answered as 25x80, the account's ID
// and password, LOOK, a walk north and back, QUIT. Returns every byte the
// server sent, up to its closing the connection.
std::string PlayLoggedIn(Terminal& t) {
  const Screen s{80, 25};
  std::string all = t.ReadUntil("\033[6n");
  t.Send("\033[25;80R");
  all += t.ReadUntil("server." + s.Input());
  t.Send("web-account-1\n");
  all += t.ReadUntil("or just press enter to cancel." + s.Input());
  t.Send("web-password-1\n");
  all += t.ReadUntil("You see exits:");
  t.Send("look\n");
  all += t.ReadUntil("You see exits:");
  t.Send("n\n");
  all += t.ReadUntil("[Test Garden]");
  t.Send("s\n");
  all += t.ReadUntil("[Test Hall]");
  t.Send("quit\n");
  all += t.ReadToEOF();
  return all;
}

TEST(WebSession, SeesExactlyTheBytesATelnetClientSees) {
  Server server(WebOptions());
  {
    Terminal create(server.Port());
    create.AnswerProbe();
    create.CreateAccount("web-account-1", "web-password-1", "Wendy", "f");
    create.Send("quit\n");
    create.ReadToEOF();
  }
  Terminal tcp(server.Port());
  std::string overTcp = PlayLoggedIn(tcp);
  Terminal ws(server.WebPort(), OverWebSocket{});
  std::string overWs = PlayLoggedIn(ws);
  EXPECT_NE(std::string::npos, overTcp.find("Welcome back Wendy!"));
  EXPECT_EQ(overTcp, overWs);
  // The server ends the session with a close of its own after the farewell.
  EXPECT_EQ(1000, ws.WebSocket()->CloseCode());
  EXPECT_FALSE(ws.WebSocket()->Broken());
}

TEST(WebSession, ProbeLayoutAndAccountCreationAsOverTelnet) {
  Server server(WebOptions());
  Terminal t(server.WebPort(),
             OverWebSocket{
                 "http://127.0.0.1:" + std::to_string(server.WebPort()), ""});
  Screen s = t.AnswerProbe(30, 100);
  EXPECT_EQ(100, s.width);
  t.CreateAccount("web-account-2", "web-password-2", "Walt");
  t.Send("look\n");
  std::string look = t.ReadUntil("You see exits:");
  EXPECT_NE(std::string::npos, look.find(s.Output()))
      << testing::PrintToString(look);
  EXPECT_NE(std::string::npos, look.find("[Test Hall]"));
}

TEST(WebSession, AnswersPingAndTheCloseOfThePage) {
  Server server(WebOptions());
  Terminal t(server.WebPort(), OverWebSocket{});
  t.ReadUntil("\033[6n");
  t.SendRaw(WsFrame("are you there", kWsPing));
  t.Send("\033[25;80R");
  t.ReadToAccountPrompt();
  t.SendRaw(WsFrame("\x03\xe9", kWsClose));
  t.ReadToEOF();
  const auto& frames = t.WebSocket()->Controls();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(kWsPong, frames.front().opcode);
  EXPECT_EQ("are you there", frames.front().payload);
  EXPECT_EQ(1001, t.WebSocket()->CloseCode());
}

TEST(WebSession, FramesThePageMayNotSendEndTheSessionWithTheirCloseCode) {
  Server server(WebOptions());
  struct Case {
    std::string name;
    std::string frame;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"unmasked", WsFrame("look\n", kWsBinary, true, false), 1002},
      {"text", WsFrame("look\n", kWsText), 1003},
      {"oversized", WsFrame(std::string(5000, 'x')), 1009},
      {"close code never sent", WsFrame("\x13\x88", kWsClose), 1002},
      {"close reason not UTF-8", WsFrame("\x03\xe8\xff", kWsClose), 1007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(server.WebPort(), OverWebSocket{});
    t.ReadUntil("\033[6n");
    t.SendRaw(c.frame);
    t.ReadToEOF();
    EXPECT_EQ(c.code, t.WebSocket()->CloseCode());
  }
  EXPECT_TRUE(server.Running());
}

std::string UpgradeRequest(int port, std::string_view origin) {
  return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\nOrigin: " +
         std::string(origin) + "\r\n\r\n";
}

TEST(WebSession, AnotherSitesPageIsRefused) {
  Server server(WebOptions("Web.Origins: http://game.example:8080"));
  int port = server.WebPort();
  for (std::string origin : {"http://127.0.0.1:" + std::to_string(port),
                             std::string("http://game.example:8080")}) {
    Terminal t(port, OverWebSocket{origin, ""});
    EXPECT_EQ(Offers() + ProbeText(), t.ReadUntil("\033[6n")) << origin;
  }
  for (std::string origin : {std::string("http://evil.example"),
                             "http://127.0.0.1:" + std::to_string(port + 1)}) {
    std::string r = HttpExchange(port, UpgradeRequest(port, origin));
    EXPECT_TRUE(r.starts_with("HTTP/1.1 403 Forbidden\r\n")) << origin << "\n"
                                                             << r;
    EXPECT_TRUE(server.WaitLog("Web session refused for ???:")) << server.Log();
  }
}

TEST(WebSession, ThePlayerLimitCountsWebSessions) {
  ServerOptions o = WebOptions();
  o.maxPlayers = 1;
  Server server(o);
  Terminal first(server.WebPort(), OverWebSocket{});
  first.AnswerProbe();
  first.ReadToAccountPrompt();
  for (bool web : {true, false}) {
    SCOPED_TRACE(web ? "web" : "telnet");
    std::unique_ptr<Terminal> t =
        web ? std::make_unique<Terminal>(server.WebPort(), OverWebSocket{})
            : std::make_unique<Terminal>(server.Port());
    EXPECT_EQ(kServerFull, t->ReadToEOF());
  }
}

TEST(WebSession, ThePreLoginLimitCountsWebSessions) {
  Server server(WebOptions("Login.MaxPending: 1"));
  Terminal first(server.WebPort(), OverWebSocket{});
  first.AnswerProbe();
  first.ReadToAccountPrompt();
  Terminal second(server.WebPort(), OverWebSocket{});
  EXPECT_EQ(kTooManyLoggingIn, second.ReadToEOF());
  EXPECT_EQ(1000, second.WebSocket()->CloseCode());
}

TEST(WebSession, TheQuotaCountsSessionsNotPageFetches) {
  Server server(WebOptions("Quota.Slots: 1\nQuota.Window: 1m"));
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(
        HttpExchange(server.WebPort(), get).starts_with("HTTP/1.1 200 OK\r\n"));
  }
  Terminal admitted(server.WebPort(), OverWebSocket{});
  EXPECT_EQ(Offers() + ProbeText(), admitted.ReadUntil("\033[6n"));
  Terminal refused(server.WebPort(), OverWebSocket{});
  EXPECT_EQ(kTooMany, refused.ReadToEOF());
  EXPECT_EQ(1000, refused.WebSocket()->CloseCode());
}

// The page's own files; the terminal's come from npm and are loaded by the
// browser test, which skips where they are not installed.
TEST(WebListener, ServesThePageAndRefusesWhatItCannotServe) {
  Server server(WebOptions("Web.Timeout: 1s"));
  int port = server.WebPort();
  struct Case {
    std::string name;
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"page", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "200 OK"},
      {"script", "HEAD /tarnvel.js HTTP/1.0\r\n\r\n", "200 OK"},
      {"unknown path", "GET /config.trj HTTP/1.1\r\nHost: a\r\n\r\n",
       "404 Not Found"},
      {"post", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n",
       "405 Method Not Allowed"},
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10),
       "400 Bad Request"},
      {"upgrade without key",
       "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n"
       "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "400 Bad Request"},
      {"head too large", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'),
       "431 Request Header Fields Too Large"},
      {"slow request", "GET / HTTP/1.1\r\nHost: a\r\n", "408 Request Timeout"},
  };
  for (const auto& c : cases) {
    std::string r = HttpExchange(port, c.request);
    EXPECT_TRUE(r.starts_with("HTTP/1.1 " + c.status + "\r\n"))
        << c.name << "\n"
        << testing::PrintToString(r.substr(0, 200));
  }
  std::string page = HttpExchange(port, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_NE(std::string::npos,
            page.find("\r\nContent-Type: text/html; charset=utf-8\r\n"));
  EXPECT_NE(std::string::npos,
            page.find("<script src=\"/tarnvel.js\"></script>"));
  EXPECT_TRUE(server.Running());
}

// Returns whether a connection to 127.0.0.1:port is refused outright, as
// it is where nothing listens.
bool ConnectionRefused(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int err = errno;
  close(fd);
  return rc != 0 && err == ECONNREFUSED;
}

// A shutdown closes the web listener with the others, before any player is
// told: while a player that reads nothing holds the shutdown open, neither
// the page nor a game session can be had.
TEST(Shutdown, RefusesWebSessionsAndPageFetchesWhileHeldOpen) {
  Server server(WebOptions("Server.ShutdownTimeout: 60s"));
  const int web = server.WebPort();
  const std::string fetch = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string upgrade =
      "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  ASSERT_TRUE(HttpExchange(web, fetch).starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(HttpExchange(web, upgrade, 500ms).starts_with("HTTP/1.1 101 "));

  auto slow = std::make_unique<Terminal>(server.Port(), ReceiveBuffer{1024});
  slow->AnswerProbe();
  Arrive(*slow, "held-open-ann", "Ann");
  Terminal bob(server.Port());
  bob.AnswerProbe();
  Arrive(bob, "held-open-bob", "Bob");
  // Ann stops reading; what Bob says to her fills her buffers many times
  // over, so her writer waits on her. Bob waits for each batch to be said,
  // so that none of his lines is dropped as typed too fast.
  const std::string words(60, 'w');
  for (int batch = 0; batch < 30; ++batch) {
    for (int i = 0; i < 5; ++i) bob.Send("say " + words + "\n");
    for (int i = 0; i < 5; ++i) bob.ReadUntil("You say: " + words);
  }

  server.Signal(SIGTERM);
  // Players are told only once nothing listens any more.
  bob.ReadUntil("The server is shutting down.");
  EXPECT_TRUE(ConnectionRefused(web));
  EXPECT_EQ("", HttpExchange(web, fetch, 500ms));
  EXPECT_EQ("", HttpExchange(web, upgrade, 500ms));
  EXPECT_TRUE(ConnectionRefused(server.Port()));
  bob.ReadToEOF(10000ms);
  // Ann still holds the shutdown open, so the refusals above were the
  // shutdown's and not those of a server that had gone.
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(std::string::npos, server.Log().find("Shutdown complete"))
      << server.Log();

  // Her connection reset, the last writes fail and the shutdown ends.
  slow.reset();
  auto status = server.WaitExit(20000ms);
  ASSERT_TRUE(status.has_value()) << server.Log();
  EXPECT_EQ(0, *status) << server.Log();
}

// Returns a socket connected to 127.0.0.1:port from the loopback address
// from, or -1.
int ConnectFrom(const std::string& from, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends request from the address from and returns what comes back within
// timeout, or until the server closes.
std::string ExchangeFrom(const std::string& from, int port,
                         std::string_view request,
                         std::chrono::milliseconds timeout = 5000ms) {
  int fd = ConnectFrom(from, port);
  if (fd < 0) return "";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

// One address holding requests open cannot lock the page away from others:
// beyond its share it is answered 503 with when to try again, and a page
// fetch and a game session from another address work all the while.
TEST(WebListener, OneAddressHoldingManyRequestsLeavesRoomForOthers) {
  Server server(WebOptions("Web.Timeout: 60s"));
  const int port = server.WebPort();
  std::vector<int> held;
  for (int i = 0; i < 300; ++i) {
    int fd = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0) << i;
    held.push_back(fd);
  }
  // Every connection beyond the address's 16 is answered at once; the 16
  // wait for requests that never come.
  const std::string refusal = "HTTP/1.1 503 Service Unavailable\r\n";
  std::vector<std::string> got(held.size());
  int answered = 0;
  auto until = std::chrono::steady_clock::now() + 20s;
  while (answered < 284 && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> polls;
    for (int fd : held) polls.push_back({fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (!(polls[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = recv(held[i], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) continue;
      bool was = got[i].starts_with(refusal);
      got[i].append(buf, static_cast<std::size_t>(n));
      if (!was && got[i].starts_with(refusal)) ++answered;
    }
  }
  EXPECT_EQ(284, answered);
  int silent = 0;
  for (const auto& g : got) {
    if (g.empty()) ++silent;
  }
  EXPECT_EQ(16, silent);
  auto some = std::find_if(got.begin(), got.end(),
                           [](const auto& g) { return !g.empty(); });
  ASSERT_NE(some, got.end());
  EXPECT_NE(std::string::npos, some->find("\r\nRetry-After: 60\r\n"))
      << testing::PrintToString(*some);

  const std::string fetch = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  EXPECT_TRUE(ExchangeFrom("127.0.0.3", port, fetch)
                  .starts_with("HTTP/1.1 200 OK\r\n"));
  const std::string upgrade =
      "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  EXPECT_TRUE(ExchangeFrom("127.0.0.3", port, upgrade, 1000ms)
                  .starts_with("HTTP/1.1 101 "));
  EXPECT_TRUE(ExchangeFrom("127.0.0.2", port, fetch).starts_with(refusal));
  for (int fd : held) close(fd);
  EXPECT_TRUE(server.Running());
}

}  // namespace
}  // namespace tarnvel::e2e
