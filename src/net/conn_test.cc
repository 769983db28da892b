#include "net/conn.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnvel::net {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A transport whose writes take the first accept bytes and then hang until
// they are cancelled, as a peer that stops reading makes them. cutBreaks
// says whether a cut write spoils the stream (as a TLS record does).
class StallingStream : public Stream {
 public:
  StallingStream(asio::io_context& io, std::size_t accept, bool cutBreaks)
      : strand_(asio::make_strand(io)),
        accept_(accept),
        cutBreaks_(cutBreaks) {}

  std::string_view Kind() const override { return "stall"; }
  asio::any_io_executor Executor() override { return strand_; }
  bool CutWriteBreaks() const override { return cutBreaks_; }
  void Close() override {}

  asio::awaitable<IoResult> ReadSome(asio::mutable_buffer,
                                     asio::cancellation_slot cancel) override {
    co_return co_await hang(cancel);
  }

  asio::awaitable<IoResult> WriteAll(std::span<const asio::const_buffer> bufs,
                                     asio::cancellation_slot cancel) override {
    ++writes;
    for (const auto& b : bufs) {
      const auto* p = static_cast<const char*>(b.data());
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (written.size() == accept_) co_return co_await hang(cancel);
        written.push_back(p[i]);
      }
    }
    co_return IoResult{std::error_code(), written.size()};
  }

  std::string written;
  int writes = 0;

 private:
  asio::awaitable<IoResult> hang(asio::cancellation_slot cancel) {
    asio::steady_timer forever(strand_, asio::steady_timer::time_point::max());
    using asio::experimental::as_tuple;
    auto [ec] =
        cancel.is_connected()
            ? co_await forever.async_wait(asio::bind_cancellation_slot(
                  cancel, as_tuple(asio::use_awaitable)))
            : co_await forever.async_wait(as_tuple(asio::use_awaitable));
    co_return IoResult{ec ? ec : asio::error::operation_aborted, 0};
  }

  asio::any_io_executor strand_;
  std::size_t accept_;
  bool cutBreaks_;
};

// Runs body on the strand of conn until it finishes.
void RunOn(asio::io_context& io, Conn& conn,
           std::function<asio::awaitable<void>()> body) {
  bool done = false;
  asio::co_spawn(
      conn.Executor(),
      [&]() -> asio::awaitable<void> {
        co_await body();
        done = true;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  io.restart();
  ASSERT_TRUE(done);
}

TEST(Conn, DeadlineCutsAStalledRead) {
  asio::io_context io;
  Conn conn(std::make_unique<StallingStream>(io, 0, false));
  std::optional<NetError> err;
  RunOn(io, conn, [&]() -> asio::awaitable<void> {
    conn.SetReadDeadline(Clock::now() + 20ms);
    std::array<char, 8> buf;
    auto n = co_await conn.Read(buf);
    if (!n) err = n.error();
  });
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->timeout);
  EXPECT_EQ("read stall ->: i/o timeout", err->text);
}

// A write cut by its deadline is retried on a transport that can resume
// one, and fails at once from then on on a transport that cannot.
TEST(Conn, CutWriteSpoilsOnlyTransportsThatCannotResume) {
  for (bool cutBreaks : {false, true}) {
    asio::io_context io;
    auto stream = std::make_unique<StallingStream>(io, 3, cutBreaks);
    auto* s = stream.get();
    Conn conn(std::move(stream));
    std::vector<std::string> got;
    RunOn(io, conn, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 2; ++i) {
        conn.SetWriteDeadline(Clock::now() + 20ms);
        auto err = co_await conn.Write("hello");
        got.push_back(err ? err->text : "ok");
      }
    });
    EXPECT_EQ((std::vector<std::string>{"write stall ->: i/o timeout",
                                        "write stall ->: i/o timeout"}),
              got)
        << cutBreaks;
    EXPECT_EQ(cutBreaks ? 1 : 2, s->writes) << cutBreaks;
    EXPECT_TRUE(conn.WriteTroubled());
  }
}

TEST(Conn, GatherWriteSendsThePiecesInOrder) {
  asio::io_context io;
  tcp::acceptor acceptor(io,
                         tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket peer(io);
  peer.connect(acceptor.local_endpoint());
  Conn conn(acceptor.accept(asio::make_strand(io)));
  EXPECT_EQ(FormatEndpoint(peer.local_endpoint()), conn.RemoteAddress());
  EXPECT_EQ(FormatEndpoint(acceptor.local_endpoint()), conn.LocalAddress());
  const std::string big(100000, 'x');
  const std::array<std::string_view, 4> pieces = {"one ", "", big, " two"};
  // The peer reads on a thread of its own while the write goes on, so that
  // a piece larger than the socket buffers cannot stall it.
  std::string got;
  std::thread reader([&] {
    std::error_code ec;
    std::array<char, 65536> buf;
    while (!ec) got.append(buf.data(), peer.read_some(asio::buffer(buf), ec));
  });
  std::optional<NetError> err;
  RunOn(io, conn, [&]() -> asio::awaitable<void> {
    conn.SetWriteDeadline(Clock::now() + 60s);
    err = co_await conn.Write(pieces);
    conn.Close();
  });
  reader.join();
  EXPECT_FALSE(err) << err->text;
  EXPECT_EQ("one " + big + " two", got);
}

}  // namespace
}  // namespace tarnvel::net
