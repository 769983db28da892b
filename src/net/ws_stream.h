// A game session inside a WebSocket: the byte stream of binary messages as
// a client transport.
#ifndef TARNVEL_NET_WS_STREAM_H_
#define TARNVEL_NET_WS_STREAM_H_

#include <asio.hpp>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "net/frame.h"
#include "net/stream.h"

namespace tarnvel::net {

// The most payload one frame, or one message, from a page may carry. A page
// sends a typed line or a size report at a time, so this is generous; a
// peer sending more is refused with close code 1009.
inline constexpr std::size_t kMaxFramePayload = 4096;
inline constexpr std::size_t kMaxMessagePayload = 4096;

// The errors of a peer's frames, as a read reports them: the value is the
// close code sent ("websocket protocol error", "websocket data not
// supported", "websocket message too big").
const std::error_category& WebSocketCategory();

// WsStream carries the telnet byte stream of a game session in WebSocket
// binary messages, once the opening handshake is done: what the page sends
// in its messages is what ReadSome returns, and each WriteAll goes out as
// one binary message. Ping is answered with pong. A close from the page is
// answered and reads as the end of the stream; Close sends a close of its
// own (1000) first (Goodbye, or Close without waiting); a protocol fault sends
// the close code that names it and fails the read. Control frames that a read
// must send while a write is under way are sent right after that write, so
// frames never interleave.
class WsStream : public Stream {
 public:
  // REQUIRES: socket is connected and its handshake answered; its executor
  // is the client's executor. early holds bytes the page sent after its
  // request head, which belong to the stream.
  WsStream(asio::ip::tcp::socket socket, std::string early);

  std::string_view Kind() const override { return "ws"; }
  asio::any_io_executor Executor() override { return socket_.get_executor(); }
  Ends Endpoints() const override { return EndsOf(socket_); }
  void Tune(const Tuning& tuning) override { net::Tune(socket_, tuning); }
  std::optional<std::chrono::microseconds> RoundTrip() const override {
    return RoundTripOf(socket_);
  }
  // Under the framing: the page's frames stop, the read ends at end of
  // stream and our frames still go out.
  bool ShutdownReceive() override {
    net::ShutdownReceive(socket_);
    return true;
  }
  asio::awaitable<IoResult> ReadSome(
      asio::mutable_buffer buf, asio::cancellation_slot cancel = {}) override;
  asio::awaitable<IoResult> WriteAll(
      std::span<const asio::const_buffer> bufs,
      asio::cancellation_slot cancel = {}) override;
  // A frame cut short cannot be resumed: the next frame would be read as
  // the rest of it.
  bool CutWriteBreaks() const override { return true; }
  // Sends the close (1000) that ends the session, unless one has gone.
  asio::awaitable<IoResult> Goodbye(
      asio::cancellation_slot cancel = {}) override;
  // Closes the socket; a close frame not yet sent is tried without waiting.
  void Close() override;

 private:
  void handle(const Control& c);
  // Writes queued control frames now, without waiting, unless a write is
  // under way (which sends them when it ends). What the socket does not
  // take at once stays queued for the next write.
  void flushControl();

  asio::ip::tcp::socket socket_;
  FrameDecoder decoder_{kMaxFramePayload, kMaxMessagePayload};
  std::string early_;
  std::string data_;
  std::size_t dataAt_ = 0;
  std::vector<Control> controls_;
  std::string control_;
  std::error_code failed_;
  bool ended_ = false;
  bool closeSent_ = false;
  bool writing_ = false;
  std::array<char, 1024> raw_{};
};

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_WS_STREAM_H_
