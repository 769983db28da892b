#include "net/ws_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnvel::net {
namespace {

using asio::ip::tcp;

// A frame as a page sends it, masked with 9 8 7 6 unless masked is false.
std::string Page(std::uint8_t opcode, std::string_view payload,
                 bool masked = true) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  f += static_cast<char>((masked ? 0x80 : 0) | payload.size());
  const char key[4] = {9, 8, 7, 6};
  if (masked) f.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    f += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return f;
}

// A WsStream over one end of a loopback connection; the test plays the page
// at the other end with blocking calls.
class WsStreamTest : public testing::Test {
 protected:
  void Open(std::string early = "") {
    tcp::acceptor acceptor(
        io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    page_.connect(acceptor.local_endpoint());
    stream_.emplace(acceptor.accept(), std::move(early));
  }

  template <typename T>
  T Run(asio::awaitable<T> op) {
    std::optional<T> out;
    asio::co_spawn(io_, std::move(op), [&](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      out = std::move(v);
    });
    io_.restart();
    io_.run();
    return *out;
  }

  // Reads from the stream until want bytes or an error; returns the bytes
  // and the error that stopped it.
  std::pair<std::string, std::error_code> ReadStream(std::size_t want) {
    std::string got;
    std::error_code err;
    while (got.size() < want && !err) {
      char buf[3];
      auto [ec, n] = Run(stream_->ReadSome(asio::buffer(buf)));
      got.append(buf, n);
      err = ec;
    }
    return {got, err};
  }

  void SendPage(std::string_view bytes) {
    asio::write(page_, asio::buffer(bytes));
  }

  std::string ReadPage(std::size_t n) {
    std::string got(n, '\0');
    asio::read(page_, asio::buffer(got));
    return got;
  }

  asio::io_context io_;
  tcp::socket page_{io_};
  std::optional<WsStream> stream_;
};

TEST_F(WsStreamTest, EarlyBytesAndFramesAreOneStream) {
  std::string first = Page(0x2, "lo");
  Open(first.substr(0, 3));
  SendPage(first.substr(3) + Page(0x2, "ok\r\n"));
  auto [got, ec] = ReadStream(6);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ("look\r\n", got);
}

TEST_F(WsStreamTest, AnswersPingAndThePagesCloseThenEnds) {
  Open();
  SendPage(Page(0x9, "x") + Page(0x2, "n") + Page(0x8, "\x03\xe9"));
  auto [got, ec] = ReadStream(2);
  EXPECT_EQ("n", got);
  EXPECT_EQ(asio::error::eof, ec);
  EXPECT_EQ("\x8a\x01x\x88\x02\x03\xe9", ReadPage(7));
  // Nothing goes out after the close.
  const std::string_view more = "late";
  const asio::const_buffer buf(more.data(), more.size());
  auto [wec, n] = Run(stream_->WriteAll(std::span(&buf, 1)));
  EXPECT_TRUE(wec);
}

TEST_F(WsStreamTest, AFrameThePageMayNotSendFailsTheReadWithItsCloseCode) {
  Open();
  SendPage(Page(0x2, "look", false));
  auto [got, ec] = ReadStream(1);
  EXPECT_EQ("", got);
  EXPECT_EQ(&WebSocketCategory(), &ec.category());
  EXPECT_EQ(kCloseProtocolError, ec.value());
  EXPECT_EQ("websocket protocol error", ec.message());
  EXPECT_EQ("\x88\x02\x03\xea", ReadPage(4));
}

TEST_F(WsStreamTest, EachWriteIsOneBinaryFrameAndCloseSaysNormalClosure) {
  Open();
  const std::string_view a = "ab", b = "cd";
  const asio::const_buffer bufs[] = {asio::buffer(a.data(), a.size()),
                                     asio::buffer(b.data(), b.size())};
  auto [ec, n] = Run(stream_->WriteAll(bufs));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(4u, n);
  stream_->Close();
  EXPECT_EQ(
      "\x82\x04"
      "abcd"
      "\x88\x02\x03\xe8",
      ReadPage(10));
  char c;
  std::error_code end;
  page_.read_some(asio::buffer(&c, 1), end);
  EXPECT_EQ(asio::error::eof, end);
}

// A shutdown ends the session's reads under the framing, while its output
// still reaches the page in binary messages.
TEST_F(WsStreamTest, ShutdownReceiveEndsReadsWhileWritesGoOn) {
  Open();
  ASSERT_TRUE(stream_->ShutdownReceive());
  auto [got, ec] = ReadStream(1);
  EXPECT_EQ("", got);
  EXPECT_EQ(asio::error::eof, ec);
  const std::string_view bye = "bye";
  const asio::const_buffer buf(bye.data(), bye.size());
  auto [wec, n] = Run(stream_->WriteAll(std::span(&buf, 1)));
  EXPECT_FALSE(wec) << wec.message();
  EXPECT_EQ(
      "\x82\x03"
      "bye",
      ReadPage(5));
}

}  // namespace
}  // namespace tarnvel::net
