/*
 * Tests the notifications and the heartbeat end to end over a real Unix datagram socket that
 * stands in for the manager. FakeManager points NOTIFY_SOCKET at its socket and clears the
 * environment again when it goes, so it has to exist before anything is sent and before a
 * Heartbeat is built.
 */
#include "service/notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "service/heartbeat.h"
#include "support/temp_dir.h"

namespace tarnvel::service {
namespace {

// A service manager's end of the notification socket: a Unix datagram
// socket in a temporary directory, named by NOTIFY_SOCKET while it lives.
class FakeManager {
 public:
  FakeManager() {
    path_ = dir_.File("notify");
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array; copying at most its size less one into the zeroed struct keeps
    // the final null byte.
    path_.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    // Ends a blocked recv after 10 s, so a missing message fails the test instead of hanging it.
    timeval patience{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  }
  ~FakeManager() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::close(fd_);
  }

  // The next message, or nullopt after ten seconds of silence.
  std::optional<std::string> Next() {
    char buf[512];
    // A datagram socket keeps message bounds, so one recv yields one whole message.
    ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  test::TempDir dir_{"notify"};
  std::string path_;
  int fd_ = -1;
};

TEST(Notify, EachStateIsOneMessageOnTheManagersSocket) {
  FakeManager manager;
  NotifyReady();
  NotifyStatus("3 players in the game.");
  NotifyWatchdog();
  NotifyStopping();
  // The four messages have been waiting in the socket's buffer, in the order they were sent.
  EXPECT_EQ("READY=1", manager.Next());
  EXPECT_EQ("STATUS=3 players in the game.", manager.Next());
  EXPECT_EQ("WATCHDOG=1", manager.Next());
  EXPECT_EQ("STOPPING=1", manager.Next());
}

TEST(Notify, WatchdogIntervalComesFromTheManagersSetting) {
  FakeManager manager;
  EXPECT_EQ(std::nullopt, WatchdogInterval());
  ::setenv("WATCHDOG_USEC", "30000000", 1);
  EXPECT_EQ(std::chrono::microseconds(30'000'000), WatchdogInterval());
  // Half of 30 s is 15 s, which kMaxBeat cuts to 5 s.
  EXPECT_EQ(std::chrono::microseconds(5'000'000), Heartbeat::Period());
  ::setenv("WATCHDOG_USEC", "400000", 1);
  // Half of 400 ms is below the limit and is used as it is.
  EXPECT_EQ(std::chrono::microseconds(200'000), Heartbeat::Period());
}

TEST(Heartbeat, SendsThePlayerCountWhenItChangesAndKeepsTheWatchdogFed) {
  FakeManager manager;
  ::setenv("WATCHDOG_USEC", "100000", 1);
  asio::io_context io;
  std::size_t players = 2;
  // The constructor reads the watchdog setting once, so the variable is set before this line; 100
  // ms gives a beat every 50 ms.
  Heartbeat beat(io, [&] { return players; });
  std::thread runner([&] { io.run_for(std::chrono::seconds(20)); });

  EXPECT_EQ("STATUS=2 players in the game.", manager.Next());
  EXPECT_EQ("WATCHDOG=1", manager.Next());
  // An unchanged count is not sent again: the next beat is the keep-alive.
  EXPECT_EQ("WATCHDOG=1", manager.Next());
  // The runner is joined before beat and io are destroyed, so no handler can touch a dead object;
  // io.stop() spares the wait for the full 20 s.
  beat.Stop();
  io.stop();
  runner.join();
}

TEST(Heartbeat, IsSilentWithoutAManager) {
  ::unsetenv("NOTIFY_SOCKET");
  asio::io_context io;
  int asked = 0;
  // The comma expression counts the call and still returns a size_t.
  Heartbeat beat(io, [&] { return ++asked, std::size_t{0}; });
  // The constructor returned before posting a beat, so io has no work and this returns at once.
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0, asked);
}

}  // namespace
}  // namespace tarnvel::service
