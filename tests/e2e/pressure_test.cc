// The places of connections not yet logged in under pressure: silent
// connections from twenty addresses, each reopened as soon as the server
// lets it go, and a stalled TLS handshake, while a player from a new address
// tries to log in.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

constexpr std::string_view kTooMany =
    "Too many players are logging in right now.";
constexpr std::string_view kProbe = "\033[6n";

// Opens a non-blocking TCP connection from ipv4 to 127.0.0.1:port; -1 when
// the socket cannot be made.
int ConnectFrom(const std::string& ipv4, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, ipv4.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
       errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Silent connections from `addresses` loopback addresses (127.0.0.2 on),
// perAddress from each: they read what they are sent and send nothing, and
// each one the server closes or refuses is opened again after pause. Runs
// on a thread of its own until destroyed.
class SilentHolders {
 public:
  SilentHolders(int port, int addresses, int perAddress,
                std::chrono::milliseconds pause)
      : port_(port), pause_(pause) {
    for (int a = 0; a < addresses; ++a) {
      for (int i = 0; i < perAddress; ++i) {
        holders_.push_back(
            Holder{"127.0.0." + std::to_string(2 + a), -1, false, false, {}});
      }
    }
    runner_ = std::thread([this] { run(); });
  }
  ~SilentHolders() {
    stop_ = true;
    runner_.join();
    for (auto& h : holders_) {
      if (h.fd >= 0) close(h.fd);
    }
  }

  // Connections refused so far, and connections that had been let in and
  // were then closed by the server.
  int Refused() const { return refused_; }
  int Shed() const { return shed_; }

 private:
  struct Holder {
    std::string ip;
    int fd = -1;
    // Whether the probe came, that is whether the connection was let in.
    bool probed = false;
    bool refused = false;
    Clock::time_point reopenAt;
  };

  void run() {
    std::vector<pollfd> polled;
    std::vector<Holder*> owners;
    char buf[4096];
    while (!stop_) {
      const auto now = Clock::now();
      polled.clear();
      owners.clear();
      for (auto& h : holders_) {
        if (h.fd < 0 && now >= h.reopenAt) {
          h = Holder{h.ip, ConnectFrom(h.ip, port_), false, false, {}};
          if (h.fd < 0) h.reopenAt = now + pause_;
        }
        if (h.fd < 0) continue;
        polled.push_back(pollfd{h.fd, POLLIN, 0});
        owners.push_back(&h);
      }
      if (poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        Holder& h = *owners[i];
        ssize_t n = recv(h.fd, buf, sizeof buf, 0);
        if (n > 0) {
          const std::string_view got(buf, static_cast<std::size_t>(n));
          h.probed = h.probed || got.find(kProbe) != got.npos;
          h.refused = h.refused || got.find(kTooMany) != got.npos;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (h.refused) ++refused_;
        if (h.probed) ++shed_;
        close(h.fd);
        h.fd = -1;
        h.reopenAt = Clock::now() + pause_;
      }
    }
  }

  const int port_;
  const std::chrono::milliseconds pause_;
  std::vector<Holder> holders_;
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::atomic<int> shed_{0};
  std::thread runner_;
};

// Twenty addresses at ten places each could take every one of the 128.
constexpr int kAddresses = 20;
constexpr int kPerAddress = 10;
// How soon a holder comes back: four times a second, every one of them.
constexpr auto kReopen = std::chrono::milliseconds(250);

// The built-in limits and time-outs, as a server in the open has them: 128
// places, 10 per address, early refusal from 64 at 30%, a 30-second probe
// and a minute at each prompt.
ServerOptions Defaults(std::string earlyRefusal, std::string extra = "") {
  ServerOptions o;
  o.maxPlayers = 1024;
  o.maxPendingPerAddress = kPerAddress;
  o.earlyRefusal = std::move(earlyRefusal);
  o.loginTimeout = "1m";
  o.extra = "Login.MaxPending: 128\nLogin.ProbeTimeout: 30s\n" + extra;
  return o;
}

// Waits until the holders have been refused often enough to show that the
// places are full or nearly so.
bool Filled(const SilentHolders& holders) {
  const auto until = Clock::now() + 60s;
  while (holders.Refused() < 50 && Clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  return holders.Refused() >= 50;
}

// The time from now until when, and at least a second, so that what has
// arrived is still read.
std::chrono::milliseconds Until(Clock::time_point when) {
  return std::max(std::chrono::milliseconds(1000),
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      when - Clock::now()));
}

// One attempt from a new address: true, with the probe read, when it was
// let in; false when it was refused or nothing came.
std::unique_ptr<Terminal> Attempt(int port, bool& admitted) {
  auto t = std::make_unique<Terminal>(port, FromAddress{"127.0.0.200"});
  std::string first = t->ReadFor(500ms);
  admitted = first.find(kProbe) != std::string::npos;
  return t;
}

// A player from a new address gets in within seconds while the silent
// holders keep as many places as the pressure lets them; the waits of
// connections that were already waiting are cut too: a silent connection
// let in before the crowd and a TLS handshake stalled half-way are let go
// long before their own time-outs (90 seconds of probe and prompt, two
// minutes of handshake).
TEST(Pressure, ANewAddressLogsInWhileTwentyAddressesHoldSilentConnections) {
  const int tlsPort = FreePort();
  Server server(Defaults("64:30", "TLS.Port: " + std::to_string(tlsPort) +
                                      "\nTLS.Certificate: " TLS_TESTDATA
                                      "/cert.pem" +
                                      "\nTLS.Key: " TLS_TESTDATA "/key.pem" +
                                      "\nTLS.HandshakeTimeout: 2m\n"));
  ASSERT_TRUE(server.WaitLog("Accepting TLS connections on:")) << server.Log();
  EXPECT_TRUE(server.WaitLog(
      "Early refusal of logins from 64 pending (30%) to all at 128; their "
      "time-outs cut to no less than 5s"))
      << server.Log();

  Terminal early(server.Port(), FromAddress{"127.0.0.250"});
  early.ReadUntil(kProbe);
  // The start of a TLS record (a handshake of 512 bytes), and no more.
  Terminal stalled(tlsPort, FromAddress{"127.0.0.251"});
  stalled.Send(std::string("\x16\x03\x01\x02\x00", 5));

  const auto crowdCame = Clock::now();
  SilentHolders holders(server.Port(), kAddresses, kPerAddress, kReopen);
  ASSERT_TRUE(Filled(holders)) << "refused " << holders.Refused();

  const auto trying = Clock::now();
  int attempts = 0;
  bool admitted = false;
  std::unique_ptr<Terminal> player;
  while (!admitted && Clock::now() - trying < 45s) {
    ++attempts;
    player = Attempt(server.Port(), admitted);
    if (!admitted) std::this_thread::sleep_for(kReopen);
  }
  const auto took = Clock::now() - trying;
  ASSERT_TRUE(admitted) << attempts << " attempts refused in 45 seconds";
  player->Send("\033[25;80R");
  player->CreateAccount("pressure-account-1", "secret-password", "Pia");
  player->ReadUntil("You see exits: \033[0mnorth");
  std::printf("let in at attempt %d after %.1f s, %d refusals meanwhile\n",
              attempts, std::chrono::duration<double>(took).count(),
              holders.Refused());

  // Both ended by their cut waits, each long before its own time-out (15
  // to 20 seconds on a quiet machine).
  const std::string gone = early.ReadToEOF(Until(crowdCame + 60s));
  EXPECT_THAT(gone, HasSubstr("Idle connection terminated by server."));
  stalled.ReadToEOF(Until(crowdCame + 60s));
  EXPECT_TRUE(server.WaitLog("TLS handshake failed: handshake tls"))
      << server.Log();
  // And so, in turn, the crowd's own.
  while (holders.Shed() == 0 && Clock::now() < crowdCame + 45s) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(holders.Shed(), 0);
}

// Without early refusal the same crowd keeps every place for the whole of
// the probe's time-out and the prompt's: the player from a new address is
// refused however often it tries.
TEST(Pressure, WithoutEarlyRefusalTheHoldersLockEveryNewLoginOut) {
  Server server(Defaults("off"));
  EXPECT_TRUE(server.WaitLog("Early refusal of logins is off")) << server.Log();
  SilentHolders holders(server.Port(), kAddresses, kPerAddress, kReopen);
  ASSERT_TRUE(Filled(holders)) << "refused " << holders.Refused();
  const auto trying = Clock::now();
  while (Clock::now() - trying < 10s) {
    bool admitted = false;
    Attempt(server.Port(), admitted);
    ASSERT_FALSE(admitted);
    std::this_thread::sleep_for(kReopen);
  }
}

}  // namespace
}  // namespace tarnvel::e2e
