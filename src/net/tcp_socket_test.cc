/*
 * Runs the socket helpers on a real loopback connection and checks their effect from outside, by
 * reading options back, moving bytes and comparing endpoints. Each test gets a fresh pair:
 * socket_, the accepted end, is operated on, and peer_ shows what the other side sees. The calls
 * are all blocking, so io_ is never run.
 */
#include "net/tcp_socket.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include "net/address.h"

namespace tarnvel::net {
namespace {

using asio::ip::tcp;

// A connected pair on the loopback interface.
class TcpSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io_,
                           tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    peer_.connect(acceptor.local_endpoint());
    socket_ = acceptor.accept();
  }

  // Declared before the sockets so that it is built first and destroyed last.
  asio::io_context io_;
  tcp::socket peer_{io_};
  tcp::socket socket_{io_};
};

TEST_F(TcpSocketTest, TuneSetsWhatIsAskedAndLeavesTheRest) {
  tcp::no_delay noDelay;
  socket_.get_option(noDelay);
  // Without this starting point, the false checked after Tune would not show that an unset option
  // was left alone.
  ASSERT_FALSE(noDelay.value());
  Tune(socket_, Tuning{.keepAlive = true, .lingerSeconds = 10});
  asio::socket_base::keep_alive keepAlive;
  asio::socket_base::linger linger;
  socket_.get_option(keepAlive);
  socket_.get_option(linger);
  socket_.get_option(noDelay);
  EXPECT_TRUE(keepAlive.value());
  EXPECT_TRUE(linger.enabled());
  EXPECT_EQ(10, linger.timeout());
  EXPECT_FALSE(noDelay.value());

  // keepAlive is unset this time and must stay on from the first call.
  Tune(socket_, Tuning{.noDelay = true, .lingerSeconds = 0});
  socket_.get_option(linger);
  socket_.get_option(noDelay);
  socket_.get_option(keepAlive);
  EXPECT_FALSE(linger.enabled());
  EXPECT_TRUE(noDelay.value());
  EXPECT_TRUE(keepAlive.value());
}

TEST_F(TcpSocketTest, RoundTripIsKnownFromTheHandshakeAndNotOfAClosedSocket) {
  auto rtt = RoundTripOf(socket_);
  ASSERT_TRUE(rtt.has_value());
  EXPECT_LT(*rtt, std::chrono::seconds(1)) << "loopback";
  socket_.close();
  EXPECT_FALSE(RoundTripOf(socket_).has_value());
}

TEST_F(TcpSocketTest, ShutdownReceiveEndsReadsButNotWrites) {
  ShutdownReceive(socket_);
  std::array<char, 8> buf;
  std::error_code ec;
  // The peer has sent nothing, so without the shutdown this read would block.
  socket_.read_some(asio::buffer(buf), ec);
  EXPECT_EQ(asio::error::eof, ec);
  asio::write(socket_, asio::buffer("still", 5), ec);
  ASSERT_FALSE(ec) << ec.message();
  std::size_t n = asio::read(peer_, asio::buffer(buf, 5), ec);
  EXPECT_EQ("still", std::string(buf.data(), n));
}

TEST_F(TcpSocketTest, EndsNameBothAddresses) {
  Ends ends = EndsOf(socket_);
  EXPECT_EQ(FormatEndpoint(socket_.local_endpoint()), ends.local);
  // The remote end of socket_ is the local end of peer_.
  EXPECT_EQ(FormatEndpoint(peer_.local_endpoint()), ends.remote);
  socket_.close();
  ends = EndsOf(socket_);
  EXPECT_EQ("", ends.local);
  EXPECT_EQ("", ends.remote);
}

}  // namespace
}  // namespace tarnvel::net
