#include "net/listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "quota/quota.h"

namespace tarnvel::net {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// An accept loop over transport on the loopback interface, run by a thread
// of its own; the test plays the peers with blocking sockets. Its sessions
// are counted and closed at once.
class Loop {
 public:
  explicit Loop(Transport transport) {
    shared_.play = [this](Conn conn,
                          login::PendingSlot) -> asio::awaitable<void> {
      ++played_;
      conn.Close();
      co_return;
    };
    asio::co_spawn(shared_.accepting,
                   AcceptLoop(acceptor_, io_, std::move(transport), &shared_),
                   [this](std::exception_ptr e) {
                     if (e) std::rethrow_exception(e);
                     ended_.set_value();
                   });
    runner_ = std::thread([this] { io_.run(); });
  }
  ~Loop() {
    io_.stop();
    runner_.join();
  }

  // Connects a peer and returns everything the server sends it before
  // closing the connection.
  std::string Visit() {
    asio::io_context io;
    tcp::socket peer(io);
    peer.connect(acceptor_.local_endpoint());
    std::string got;
    std::error_code ec;
    char buf[256];
    while (!ec) got.append(buf, peer.read_some(asio::buffer(buf), ec));
    return got;
  }

  // Closes the acceptor as a shutdown does; returns whether the loop ended.
  bool CloseAndWait() {
    asio::post(shared_.accepting, [this] { acceptor_.close(); });
    return ended_.get_future().wait_for(10s) == std::future_status::ready;
  }

  int Played() const { return played_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_{io_,
                          tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  AcceptShared shared_{asio::make_strand(io_),
                       AdmissionLimits{16, 0, 0, [] { return 0; }, {}, {}},
                       {},
                       {},
                       {}};
  std::atomic<int> played_{0};
  std::promise<void> ended_;
  std::thread runner_;
};

asio::awaitable<std::optional<Conn>> plain(tcp::socket s, ConnSetup) {
  co_return Conn(std::move(s));
}

// Closing an acceptor is how a shutdown stops a listener: its loop must
// end, not log a failed accept over and over.
TEST(AcceptLoop, EndsWhenItsAcceptorIsClosed) {
  Loop loop(Transport{plain});
  EXPECT_TRUE(loop.CloseAndWait());
}

// With a quota of one attempt per address, the first of two connections
// decides the second: it counts when the transport admits at accept, and
// not when it admits only the Conns its factory makes (the first makes
// none, as a page fetch makes none).
TEST(AcceptLoop, AdmitsAtAcceptOrOnlyTheConnsTheFactoryMakes) {
  struct Case {
    AdmitAt admitAt;
    int played;
    std::string secondGets;
  };
  const Case cases[] = {
      {AdmitAt::kAccept, 0, std::string(tooManyConnections)},
      {AdmitAt::kConn, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.admitAt));
    quota::Config(quota::Settings{1, 1h, false});
    auto made = std::make_shared<std::atomic<int>>(0);
    Loop loop(
        Transport{[made](tcp::socket s,
                         ConnSetup) -> asio::awaitable<std::optional<Conn>> {
                    if (made->fetch_add(1) == 0) co_return std::nullopt;
                    co_return Conn(std::move(s));
                  },
                  c.admitAt});
    EXPECT_EQ("", loop.Visit());
    EXPECT_EQ(c.secondGets, loop.Visit());
    EXPECT_EQ(c.played, loop.Played());
  }
  quota::Config(quota::Settings{});
}

}  // namespace
}  // namespace tarnvel::net
