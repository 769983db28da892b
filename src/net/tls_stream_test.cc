#include "net/tls_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tarnvel::net {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kCert = TESTDATA_DIR "/tls/cert.pem";
const std::string kKey = TESTDATA_DIR "/tls/key.pem";

// A TCP connection on the loopback interface, the server's end accepted on
// a strand as the server does it; the TLS ends are made by the tests.
class TlsTest : public testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io_,
                           tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    peer_.connect(acceptor.local_endpoint());
    peerFd_ = peer_.native_handle();
    server_ = acceptor.accept(asio::make_strand(io_));
    auto ctx = ServerContext(kCert, kKey);
    ASSERT_TRUE(ctx) << ctx.error();
    serverContext_ = *ctx;
  }

  // Runs the bodies as coroutines at once until all of them finish. The
  // connections' deadline timers may still be armed then: they are left
  // for later runs rather than waited for.
  void Run(std::vector<std::function<asio::awaitable<void>()>> bodies) {
    int done = 0;
    const int all = static_cast<int>(bodies.size());
    for (auto& body : bodies) {
      asio::co_spawn(
          io_,
          [&, body]() -> asio::awaitable<void> {
            co_await body();
            if (++done == all) io_.stop();
          },
          [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
          });
    }
    io_.run();
    io_.restart();
    ASSERT_EQ(all, done);
  }

  // Both handshakes; the Conns are left in server and client.
  void Connect() {
    Run({[&]() -> asio::awaitable<void> {
           auto c = co_await AcceptTls(std::move(server_), serverContext_,
                                       Clock::now() + 10s);
           if (c) server = std::make_unique<Conn>(std::move(*c));
         },
         [&]() -> asio::awaitable<void> {
           auto c = co_await ConnectTls(std::move(peer_), ClientContext(false),
                                        Clock::now() + 10s);
           if (c) client = std::make_unique<Conn>(std::move(*c));
         }});
    ASSERT_TRUE(server && client);
  }

  // Reads from conn until it has want bytes or a read fails.
  static asio::awaitable<std::string> ReadAll(Conn& conn, std::size_t want) {
    std::string got;
    std::array<char, 4096> buf;
    while (got.size() < want) {
      auto n = co_await conn.Read(buf);
      if (!n) break;
      got.append(buf.data(), *n);
    }
    co_return got;
  }

  asio::io_context io_;
  tcp::socket peer_{io_};
  // The client's descriptor, to hang up its TCP end under the TLS.
  int peerFd_ = -1;
  tcp::socket server_{io_};
  TlsContext serverContext_;
  std::unique_ptr<Conn> server;
  std::unique_ptr<Conn> client;
};

TEST_F(TlsTest, CarriesBytesBothWaysAndGatherWritesWhole) {
  Connect();
  const std::array<std::string_view, 3> pieces = {"probe ", "layout ", "text"};
  std::string atClient, atServer;
  Run({[&]() -> asio::awaitable<void> {
         co_await server->Write(pieces);
         atServer = co_await ReadAll(*server, 4);
       },
       [&]() -> asio::awaitable<void> {
         atClient = co_await ReadAll(*client, 17);
         co_await client->Write("look");
       }});
  EXPECT_EQ("probe layout text", atClient);
  EXPECT_EQ("look", atServer);
  EXPECT_FALSE(server->RemoteAddress().empty());
}

// A read cut by its deadline names the transport and both endpoints, and
// leaves the stream readable (eat relies on that after every short read).
TEST_F(TlsTest, ReadDeadlineIsATimeoutAndTheStreamReadsOnAfterwards) {
  Connect();
  std::optional<NetError> err;
  std::string later;
  Run({[&]() -> asio::awaitable<void> {
    server->SetReadDeadline(Clock::now() + 20ms);
    std::array<char, 16> buf;
    auto n = co_await server->Read(buf);
    if (!n) err = n.error();
    server->SetReadDeadline(Clock::now() + 10s);
    co_await client->Write("after\n");
    later = co_await ReadAll(*server, 6);
  }});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->timeout);
  EXPECT_EQ("read tls " + server->LocalAddress() + "->" +
                server->RemoteAddress() + ": i/o timeout",
            err->text);
  EXPECT_EQ("after\n", later);
}

// Peers that hang up without a TLS close (the TCP end alone) and peers that
// close properly both end the stream as "EOF".
TEST_F(TlsTest, PeerHangingUpIsEOFWithOrWithoutATlsClose) {
  for (bool polite : {false, true}) {
    if (polite) SetUp();  // a fresh connection for the second case
    Connect();
    std::optional<NetError> err;
    Run({[&]() -> asio::awaitable<void> {
           std::array<char, 16> buf;
           auto n = co_await server->Read(buf);
           if (!n) err = n.error();
           co_await server->Finish();
         },
         [&]() -> asio::awaitable<void> {
           if (polite) {
             co_await client->Finish();
           } else {
             ::shutdown(peerFd_, SHUT_WR);
           }
         }});
    ASSERT_TRUE(err) << polite;
    EXPECT_TRUE(err->eof) << polite << " " << err->text;
    EXPECT_EQ("EOF", err->text);
    server.reset();
    client.reset();
  }
}

// A plain telnet typing at the port is told so in the clear and let go; the
// handshake of a TLS client is not disturbed by the look at its first byte
// (every other test here connects with one).
TEST_F(TlsTest, PlainTextGetsThePlainAnswerInsteadOfAHandshake) {
  std::optional<NetError> err;
  std::string got;
  Run({[&]() -> asio::awaitable<void> {
         auto c = co_await AcceptTls(std::move(server_), serverContext_,
                                     Clock::now() + 10s, "speak TLS\r\n");
         if (!c) err = c.error();
       },
       [&]() -> asio::awaitable<void> {
         co_await asio::async_write(peer_, asio::buffer("look\r\n", 6),
                                    asio::use_awaitable);
         char buf[64];
         for (;;) {
           auto [ec, n] = co_await peer_.async_read_some(
               asio::buffer(buf),
               asio::experimental::as_tuple(asio::use_awaitable));
           got.append(buf, n);
           if (ec) break;
         }
       }});
  EXPECT_EQ("speak TLS\r\n", got);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->timeout);
  EXPECT_TRUE(err->text.ends_with(": not TLS")) << err->text;
}

TEST_F(TlsTest, SilentPeerIsCutByTheHandshakeDeadline) {
  std::optional<NetError> err;
  Run({[&]() -> asio::awaitable<void> {
    const std::string remote = FormatEndpoint(server_.remote_endpoint());
    const std::string local = FormatEndpoint(server_.local_endpoint());
    auto c = co_await AcceptTls(std::move(server_), serverContext_,
                                Clock::now() + 50ms);
    if (!c) err = c.error();
    EXPECT_EQ("handshake tls " + local + "->" + remote + ": i/o timeout",
              err ? err->text : "");
  }});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->timeout);
  // The server's end was closed: the peer sees the end at once.
  std::array<char, 16> buf;
  std::error_code ec;
  peer_.read_some(asio::buffer(buf), ec);
  EXPECT_EQ(asio::error::eof, ec);
}

TEST_F(TlsTest, PlainTextPeerFailsTheHandshakeAtOnce) {
  asio::write(peer_, asio::buffer(std::string_view("look\r\n")));
  std::optional<NetError> err;
  Run({[&]() -> asio::awaitable<void> {
    auto c = co_await AcceptTls(std::move(server_), serverContext_,
                                Clock::now() + 10s);
    if (!c) err = c.error();
  }});
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->timeout);
  EXPECT_TRUE(err->text.starts_with("handshake tls ")) << err->text;
}

TEST(ServerContext, ErrorsNameTheFileThatCannotBeUsed) {
  struct Case {
    std::string cert, key, wantPrefix;
  };
  const std::string missing = TESTDATA_DIR "/tls/missing.pem";
  const std::string other = TESTDATA_DIR "/tls/other-key.pem";
  const Case cases[] = {
      {missing, kKey, "certificate " + missing + ": "},
      {kCert, missing, "key " + missing + ": "},
      {kKey, kKey, "certificate " + kKey + ": "},
      {kCert, other, "key " + other + ": "},
  };
  for (const auto& c : cases) {
    auto ctx = ServerContext(c.cert, c.key);
    ASSERT_FALSE(ctx) << c.cert << " " << c.key;
    EXPECT_TRUE(ctx.error().starts_with(c.wantPrefix)) << ctx.error();
  }
  EXPECT_TRUE(ServerContext(kCert, kKey));
}

}  // namespace
}  // namespace tarnvel::net
