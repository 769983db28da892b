#include "telnet/line_reader.h"

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <functional>
#include <string>
#include <vector>

#include "net/conn.h"
#include "support/run_coroutine.h"
#include "telnet/telnet.h"

namespace tarnvel::telnet {
namespace {

using asio::ip::tcp;

// A connected pair of sockets on the loopback interface: server() is wrapped
// in a Conn, peer is the far end the test writes to.
class LineReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io_,
                           tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    peer_.connect(acceptor.local_endpoint());
    conn_ = std::make_unique<net::Conn>(acceptor.accept());
  }

  void Send(std::string_view bytes) { asio::write(peer_, asio::buffer(bytes)); }

  // Runs body as a coroutine on the io_context until it finishes.
  void Run(std::function<asio::awaitable<void>()> body) {
    test::RunCoroutine(io_, std::move(body));
  }

  // With a limit of 80 bytes: reads a line, then one too long, discards the
  // rest of that one and reads the line after it.
  std::vector<std::string> ReadAroundATooLongLine() {
    std::vector<std::string> got;
    Run([&]() -> asio::awaitable<void> {
      LineReader r(*conn_, filter_, 80);
      got.push_back(Describe(co_await r.ReadLine()));
      got.push_back(Describe(co_await r.ReadLine()));
      auto err = co_await r.DiscardLine();
      got.push_back(err ? err->text : "discarded");
      got.push_back(Describe(co_await r.ReadLine()));
    });
    return got;
  }

  std::string Describe(const LineResult& r) {
    if (auto* s = std::get_if<std::string>(&r))
      return "line " + testing::PrintToString(*s);
    if (std::holds_alternative<TooLong>(r)) return "too long";
    return "error " + std::get<net::NetError>(r).text;
  }

  asio::io_context io_;
  tcp::socket peer_{io_};
  std::unique_ptr<net::Conn> conn_;
  Telnet filter_;
};

TEST_F(LineReaderTest, EightyBytesIncludingLineFeedIsTheLongestLine) {
  Send(std::string(79, 'a') + "\n" + std::string(80, 'b') + "\nnext\n");
  std::vector<std::string> got = ReadAroundATooLongLine();
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ("line " + testing::PrintToString(std::string(79, 'a') + "\n"),
            got[0]);
  EXPECT_EQ("too long", got[1]);
  EXPECT_EQ("discarded", got[2]);
  EXPECT_EQ("line \"next\\n\"", got[3]);
}

TEST_F(LineReaderTest, DiscardsVeryLongLinesAcrossManyReads) {
  Send(std::string(1000, 'x') + "\nok\n");
  std::vector<std::string> got;
  Run([&]() -> asio::awaitable<void> {
    LineReader r(*conn_, filter_, 80);
    got.push_back(Describe(co_await r.ReadLine()));
    co_await r.DiscardLine();
    got.push_back(Describe(co_await r.ReadLine()));
  });
  EXPECT_EQ((std::vector<std::string>{"too long", "line \"ok\\n\""}), got);
}

TEST_F(LineReaderTest, TelnetSequencesNeverReachTheLine) {
  // A negotiation split across two writes, with printable option bytes.
  std::vector<std::string> got;
  Run([&]() -> asio::awaitable<void> {
    Send("lo\xff\xfa\x18XTE");
    LineReader r(*conn_, filter_, 80);
    asio::steady_timer t(io_, std::chrono::milliseconds(5));
    co_await t.async_wait(asio::use_awaitable);
    Send(
        "RM\xff\xf0ok\xff\xfd"
        "N\n");
    got.push_back(Describe(co_await r.ReadLine()));
  });
  EXPECT_EQ((std::vector<std::string>{"line \"look\\n\""}), got);
}

TEST_F(LineReaderTest, TelnetBytesDoNotCountTowardsTheLimit) {
  std::string negotiation;
  for (int i = 0; i < 40; ++i) negotiation += "\xff\xfb\x18";
  Send(negotiation + std::string(79, 'a') + "\n");
  std::vector<std::string> got;
  Run([&]() -> asio::awaitable<void> {
    LineReader r(*conn_, filter_, 80);
    got.push_back(Describe(co_await r.ReadLine()));
  });
  EXPECT_EQ((std::vector<std::string>{
                "line " + testing::PrintToString(std::string(79, 'a') + "\n")}),
            got);
}

TEST_F(LineReaderTest, EveryLineEndCountsLikeCRLFTowardsTheLimit) {
  // 78 characters and a two-byte line end fit; 79 and a lone CR (which
  // becomes CR LF) do not, and the line after it is read normally.
  Send(std::string(78, 'a') + std::string("\r\0", 2) + std::string(79, 'b') +
       "\rnext\r");
  EXPECT_EQ((std::vector<std::string>{
                "line " + testing::PrintToString(std::string(78, 'a') + "\r\n"),
                "too long", "discarded", "line \"next\\r\\n\""}),
            ReadAroundATooLongLine());
}

TEST_F(LineReaderTest, RepliesAreHandedOverBeforeTheLineEnds) {
  // Ctrl-C in telnet: the client stops showing output until its timing
  // mark is answered, so the answer cannot wait for the player's Enter.
  std::vector<std::string> replies;
  std::vector<std::string> got;
  Run([&]() -> asio::awaitable<void> {
    Send("par\xff\xf4\xff\xfd\x06");
    LineReader r(*conn_, filter_, 80, [&] {
      replies.push_back(filter_.TakeReplies());
      Send("tial\n");
    });
    got.push_back(Describe(co_await r.ReadLine()));
  });
  EXPECT_EQ((std::vector<std::string>{"\xff\xfc\x06"}), replies);
  EXPECT_EQ((std::vector<std::string>{"line \"partial\\n\""}), got);
}

TEST_F(LineReaderTest, DeadlineGivesTimeoutNamingBothEndpoints) {
  std::vector<std::string> got;
  bool timeout = false;
  Run([&]() -> asio::awaitable<void> {
    LineReader r(*conn_, filter_, 80);
    conn_->SetReadDeadline(net::Clock::now() + std::chrono::milliseconds(20));
    auto res = co_await r.ReadLine();
    if (auto* e = std::get_if<net::NetError>(&res)) timeout = e->timeout;
    got.push_back(Describe(res));
  });
  EXPECT_TRUE(timeout);
  EXPECT_EQ("error read tcp " + conn_->LocalAddress() + "->" +
                conn_->RemoteAddress() + ": i/o timeout",
            got.at(0));
  EXPECT_EQ(net::FormatEndpoint(peer_.local_endpoint()),
            conn_->RemoteAddress());
}

TEST_F(LineReaderTest, EndOfStreamIsEOF) {
  Send("partial");
  peer_.close();
  std::vector<std::string> got;
  Run([&]() -> asio::awaitable<void> {
    LineReader r(*conn_, filter_, 80);
    got.push_back(Describe(co_await r.ReadLine()));
  });
  EXPECT_EQ((std::vector<std::string>{"error EOF"}), got);
}

TEST_F(LineReaderTest, WritesToABrokenConnectionFailAtOnce) {
  peer_.close();
  std::vector<std::string> got;
  auto start = net::Clock::now();
  Run([&]() -> asio::awaitable<void> {
    conn_->SetWriteDeadline(net::Clock::now() + std::chrono::seconds(3));
    // The first write may still be accepted by the kernel; the peer's reset
    // then fails the next ones, each at once rather than at the deadline.
    for (int i = 0; i < 4; ++i) {
      auto err = co_await conn_->Write("hello");
      got.push_back(err ? err->text : "ok");
      asio::steady_timer t(io_, std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
    }
  });
  EXPECT_LT(net::Clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ("write tcp " + conn_->LocalAddress() + "->" +
                conn_->RemoteAddress() + ": broken pipe",
            got[3]);
  EXPECT_TRUE(conn_->WriteTroubled());
}

TEST(FormatEndpoint, BracketsIPv6Hosts) {
  EXPECT_EQ("127.0.0.1:4001", net::FormatEndpoint(tcp::endpoint(
                                  asio::ip::make_address("127.0.0.1"), 4001)));
  EXPECT_EQ("[::1]:4001", net::FormatEndpoint(tcp::endpoint(
                              asio::ip::make_address("::1"), 4001)));
}

}  // namespace
}  // namespace tarnvel::telnet
