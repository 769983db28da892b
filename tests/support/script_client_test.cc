/*
 * Plays both ends of a loopback connection in one thread to check how ScriptClient splits incoming
 * bytes between reads, what a timed-out read hands back and which line end it sends. The order of
 * calls matters: the listener must exist before the client connects, and the connection must be
 * accepted before the far end can read or write.
 */
#include "support/script_client.h"

#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tarnvel::test {
namespace {

using namespace std::chrono_literals;

// The far end of one ScriptClient connection: a listener on a free loopback
// port that accepts the client and writes to it by hand.
class Peer {
 public:
  // Port 0, left by the zeroed addr, lets the system pick a free port, which getsockname then
  // reads back. Listening already here lets the client's connect finish before Accept is called.
  Peer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(0, bind(listener_, reinterpret_cast<sockaddr*>(&addr), len));
    EXPECT_EQ(0, listen(listener_, 1));
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Peer() {
    Close();
    close(listener_);
  }

  int Port() const { return port_; }
  void Accept() { conn_ = accept(listener_, nullptr, nullptr); }
  void Write(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  // One recv of at most 256 bytes; end of stream and an error both give an empty string.
  std::string Read() {
    char buf[256];
    ssize_t n = recv(conn_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }
  void Close() {
    if (conn_ >= 0) close(conn_);
    // Makes a second Close, such as the destructor's after a test closed by hand, do nothing.
    conn_ = -1;
  }

 private:
  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

TEST(ScriptClient, ReadsHandBackExactlyTheBytesUpToTheirPattern) {
  Peer peer;
  ScriptClient client(peer.Port());
  peer.Accept();
  // A pattern split over two writes, bytes of telnet and a NUL among them.
  const std::string zero("\x00", 1);
  peer.Write("ab\xff\xfb");
  peer.Write("\x01" + zero + "cd\r\nrest");

  // The match spans both writes, and the NUL behind it must stay for the next read.
  EXPECT_EQ("ab\xff\xfb\x01", client.ReadUntil("\xfb\x01"));
  EXPECT_EQ(zero + "cd\r\n", client.ReadUntil("\r\n"));
  EXPECT_EQ("rest", client.ReadFor(50ms));
  EXPECT_FALSE(client.Closed());
  peer.Write("end");
  peer.Close();
  EXPECT_EQ("end", client.ReadToEOF());
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ("ab\xff\xfb\x01" + zero + "cd\r\nrestend", client.Received());
}

TEST(ScriptClient, APatternThatDoesNotComeFailsTheTestWithWhatCame) {
  Peer peer;
  ScriptClient client(peer.Port());
  peer.Accept();
  peer.Write("Enter your account ID");
  std::string got;
  // Passes only if the read reports exactly one nonfatal failure with this text, while got still
  // receives the partial bytes.
  EXPECT_NONFATAL_FAILURE(got = client.ReadUntil("password", 100ms),
                          "did not receive \"password\"");
  EXPECT_EQ("Enter your account ID", got);
  EXPECT_NONFATAL_FAILURE(client.ReadToEOF(100ms), "connection still open");
}

TEST(ScriptClient, LinesEndAsSet) {
  Peer peer;
  ScriptClient client(peer.Port());
  peer.Accept();
  client.SendLine("look");
  EXPECT_EQ("look\n", peer.Read());
  client.SetLineEnd("\r\n");
  client.SendLine("quit");
  EXPECT_EQ("quit\r\n", peer.Read());
}

}  // namespace
}  // namespace tarnvel::test
