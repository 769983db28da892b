// The transport under a client's connection: a byte stream that plain TCP,
// TLS and any later transport implement the same way.
#ifndef TARNVEL_NET_STREAM_H_
#define TARNVEL_NET_STREAM_H_

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include "net/tcp_socket.h"

namespace tarnvel::net {

// What a stream operation completes with: the error (none on success) and
// the number of bytes moved.
using IoResult = std::tuple<std::error_code, std::size_t>;

// Stream is what a transport implements; the rest of the server sees only
// the Conn over it (conn.h), which adds deadlines and error texts. Every
// operation runs on Executor(), which runs its handlers one at a time: one read
// and one write may be outstanding at once, never two of either. Reads and
// writes must complete promptly with asio::error::operation_aborted when
// cancelled through the slot they are given, or, when that is not connected,
// through the awaiting coroutine's cancellation slot: that is how a deadline
// cuts them.
class Stream {
 public:
  virtual ~Stream() = default;

  // Names the transport in error texts: "tcp" gives
  // "read tcp 127.0.0.1:4001->127.0.0.1:50522: i/o timeout".
  virtual std::string_view Kind() const = 0;

  // The executor every operation of the stream runs on.
  virtual asio::any_io_executor Executor() = 0;

  // The local and remote ends, for error texts and the log; empty for a
  // transport that has none.
  virtual Ends Endpoints() const { return {}; }

  // Applies socket options, where the transport has a socket to take them.
  virtual void Tune(const Tuning& /*tuning*/) {}

  // The round-trip time to the peer as the transport measured it; nothing
  // where it cannot tell.
  virtual std::optional<std::chrono::microseconds> RoundTrip() const {
    return std::nullopt;
  }

  // Ends the read in progress, and every later one, as at end of stream,
  // while writes still go out. Returns false when the transport cannot,
  // which leaves only Close to end it.
  virtual bool ShutdownReceive() { return false; }

  // Reads at least one byte into buf (unless it fails).
  virtual asio::awaitable<IoResult> ReadSome(
      asio::mutable_buffer buf, asio::cancellation_slot cancel = {}) = 0;

  // Writes every byte of bufs, in order.
  virtual asio::awaitable<IoResult> WriteAll(
      std::span<const asio::const_buffer> bufs,
      asio::cancellation_slot cancel = {}) = 0;

  // Writes what the transport takes at once without waiting, from the
  // start of bufs. Returns the error (none when it would have had to wait)
  // and the bytes written; a transport that cannot tell writes nothing.
  virtual IoResult TryWrite(std::span<const asio::const_buffer> /*bufs*/) {
    return {};
  }

  // True when a write cut short by its deadline leaves the stream unusable
  // for later writes (a TLS record sent in part cannot be resumed).
  virtual bool CutWriteBreaks() const { return false; }

  // True when ec means the peer ended the stream, read as "EOF".
  virtual bool IsEnd(const std::error_code& ec) const {
    return ec == asio::error::eof;
  }

  // Ends the transport's session in its own way before Close (TLS sends its
  // close alert), cancelled like a write. Plain streams have nothing to do.
  virtual asio::awaitable<IoResult> Goodbye(
      asio::cancellation_slot /*cancel*/ = {}) {
    co_return IoResult{std::error_code(), 0};
  }

  // Closes the stream at once; pending operations complete with an error.
  virtual void Close() = 0;
};

// Stream over an Asio stream that is a TCP socket or a layer directly over
// one (an SSL stream).
template <typename AsyncStream>
class AsioStream : public Stream {
 public:
  template <typename... Args>
  explicit AsioStream(Args&&... args) : stream_(std::forward<Args>(args)...) {}

  asio::any_io_executor Executor() override { return stream_.get_executor(); }
  Ends Endpoints() const override { return EndsOf(socket()); }
  void Tune(const Tuning& tuning) override { net::Tune(socket(), tuning); }
  std::optional<std::chrono::microseconds> RoundTrip() const override {
    return RoundTripOf(socket());
  }
  bool ShutdownReceive() override {
    net::ShutdownReceive(socket());
    return true;
  }

  // Hands out Asio's own read rather than awaiting it in a coroutine of
  // its own: that frame would be held by every waiting reader.
  asio::awaitable<IoResult> ReadSome(asio::mutable_buffer buf,
                                     asio::cancellation_slot cancel) override {
    if (!cancel.is_connected()) return stream_.async_read_some(buf, asTuple());
    return stream_.async_read_some(
        buf, asio::bind_cancellation_slot(cancel, asTuple()));
  }

  asio::awaitable<IoResult> WriteAll(std::span<const asio::const_buffer> bufs,
                                     asio::cancellation_slot cancel) override {
    if (!cancel.is_connected()) {
      co_return co_await asio::async_write(stream_, bufs, asTuple());
    }
    co_return co_await asio::async_write(
        stream_, bufs, asio::bind_cancellation_slot(cancel, asTuple()));
  }

  void Close() override {
    std::error_code ec;
    stream_.lowest_layer().close(ec);
  }

 protected:
  // The TCP socket at the bottom of the stream.
  asio::ip::tcp::socket& socket() {
    if constexpr (std::is_same_v<AsyncStream, asio::ip::tcp::socket>) {
      return stream_;
    } else {
      return stream_.next_layer();
    }
  }
  const asio::ip::tcp::socket& socket() const {
    return const_cast<AsioStream*>(this)->socket();
  }

  static constexpr auto asTuple() {
    return asio::experimental::as_tuple(asio::use_awaitable);
  }

  AsyncStream stream_;
};

// Plain TCP.
class TcpStream : public AsioStream<asio::ip::tcp::socket> {
 public:
  // REQUIRES: socket is connected; its executor is the client's.
  explicit TcpStream(asio::ip::tcp::socket socket)
      : AsioStream(std::move(socket)) {}

  std::string_view Kind() const override { return "tcp"; }

  // One gathering send on the non-blocking socket: almost every reply fits
  // the socket's buffer and so needs no wait, no timer and no wake-up.
  IoResult TryWrite(std::span<const asio::const_buffer> bufs) override {
    std::error_code ec;
    // Asked once: setting the mode is a system call every time.
    if (!stream_.non_blocking()) stream_.non_blocking(true, ec);
    if (ec) return {};
    std::size_t n = stream_.write_some(bufs, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      return {std::error_code(), 0};
    }
    return {ec, n};
  }
};

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_STREAM_H_
