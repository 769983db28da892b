/*
 * Carries a byte stream as binary WebSocket messages over a TCP socket. ReadSome feeds the
 * decoder, which splits its input into payload for the caller and control frames; handle turns
 * pings and closes into replies queued in control_. The queue is sent by flushControl, or by
 * WriteAll or Goodbye while they own the socket. writing_ marks that ownership, so that a reply
 * never lands inside a frame being written, and closeSent_ limits the stream to one close frame
 * and fails later writes.
 */
#include "net/ws_stream.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <cstring>

namespace tarnvel::net {
namespace {

using asio::experimental::as_tuple;

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "websocket"; }
  std::string message(int code) const override {
    switch (code) {
      case kCloseUnsupportedData:
        return "websocket data not supported";
      case kCloseInvalidData:
        return "websocket invalid data";
      case kCloseTooBig:
        return "websocket message too big";
      default:
        return "websocket protocol error";
    }
  }
};

}  // namespace

// An error_code keeps a pointer to its category and compares it by address, so all callers must
// share this one static instance.
const std::error_category& WebSocketCategory() {
  static const Category category;
  return category;
}

WsStream::WsStream(asio::ip::tcp::socket socket, std::string early)
    : socket_(std::move(socket)), early_(std::move(early)) {
  // Control frames are written without waiting (flushControl); the
  // asynchronous operations do not mind.
  std::error_code ec;
  socket_.non_blocking(true, ec);
}

void WsStream::handle(const Control& c) {
  switch (c.opcode) {
    case Opcode::kPing:
      control_ += ControlFrame(Opcode::kPong, c.payload);
      break;
    case Opcode::kClose:
      // The close is answered with the page's own code, which ends the
      // closing handshake; nothing more is read.
      if (!closeSent_) {
        control_ += CloseFrame(CloseCode(c.payload).value_or(kCloseNormal));
        closeSent_ = true;
      }
      ended_ = true;
      break;
    default:
      break;
  }
}

// Sends what the socket takes at once. If it takes 4 of 6 queued bytes, the other 2 stay at the
// front of control_, where the next flush or write finishes that frame before starting another.
void WsStream::flushControl() {
  if (writing_ || control_.empty()) return;
  std::error_code ec;
  std::size_t n = socket_.write_some(asio::buffer(control_), ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
    control_.clear();
    return;
  }
  control_.erase(0, n);
}

asio::awaitable<IoResult> WsStream::ReadSome(asio::mutable_buffer buf,
                                             asio::cancellation_slot cancel) {
  for (;;) {
    // Decoded payload goes out before a failure or the end is reported. With 10 bytes decoded and
    // room for 4, three calls return 4, 4 and 2.
    if (dataAt_ < data_.size()) {
      std::size_t n = std::min(buf.size(), data_.size() - dataAt_);
      std::memcpy(buf.data(), data_.data() + dataAt_, n);
      dataAt_ += n;
      if (dataAt_ == data_.size()) {
        data_.clear();
        dataAt_ = 0;
      }
      co_return IoResult{std::error_code{}, n};
    }
    if (failed_) co_return IoResult{failed_, 0};
    if (ended_) co_return IoResult{asio::error::eof, 0};
    std::string_view in;
    if (!early_.empty()) {
      in = early_;
    } else {
      auto [ec, n] = co_await socket_.async_read_some(
          asio::buffer(raw_),
          asio::bind_cancellation_slot(cancel, as_tuple(asio::use_awaitable)));
      if (ec) co_return IoResult{ec, 0};
      in = std::string_view(raw_.data(), n);
    }
    controls_.clear();
    auto err = decoder_.Feed(in, data_, controls_);
    // Only now may early_ be emptied, since in may be a view of it during Feed.
    early_.clear();
    for (const auto& c : controls_) handle(c);
    if (err) {
      if (!closeSent_) control_ += CloseFrame(err->code);
      closeSent_ = true;
      failed_ = std::error_code(err->code, WebSocketCategory());
    }
    // Input holding only control frames leaves data_ empty, so the loop reads the socket again
    // instead of returning 0 bytes.
    flushControl();
  }
}

asio::awaitable<IoResult> WsStream::WriteAll(
    std::span<const asio::const_buffer> bufs, asio::cancellation_slot cancel) {
  std::size_t total = asio::buffer_size(bufs);
  if (closeSent_) co_return IoResult{asio::error::broken_pipe, 0};
  writing_ = true;
  // Control frames queued so far go first; the ones a read queues while
  // this write is under way go after it.
  std::string before = std::move(control_);
  control_.clear();
  std::string header = FrameHeader(Opcode::kBinary, total);
  std::vector<asio::const_buffer> out;
  out.reserve(bufs.size() + 2);
  if (!before.empty()) out.push_back(asio::buffer(before));
  // Buffers of 5 and 3 bytes share one header for 8. An empty write sends no frame, only the
  // queued control frames.
  if (total > 0) {
    out.push_back(asio::buffer(header));
    out.insert(out.end(), bufs.begin(), bufs.end());
  }
  auto [ec, n] = co_await asio::async_write(
      socket_, out,
      asio::bind_cancellation_slot(cancel, as_tuple(asio::use_awaitable)));
  // A read may queue more replies during each of these writes, hence a loop.
  while (!ec && !control_.empty()) {
    std::string after = std::move(control_);
    control_.clear();
    auto [ec2, n2] = co_await asio::async_write(socket_, asio::buffer(after),
                                                as_tuple(asio::use_awaitable));
    ec = ec2;
  }
  writing_ = false;
  // n also counts headers and control frames, so the caller gets the payload size instead.
  co_return IoResult{ec, ec ? 0 : total};
}

asio::awaitable<IoResult> WsStream::Goodbye(asio::cancellation_slot cancel) {
  if (!closeSent_) {
    control_ += CloseFrame(kCloseNormal);
    closeSent_ = true;
  }
  // A write under way sends the queued close frame itself once its message is out.
  if (writing_ || control_.empty()) co_return IoResult{};
  std::string frames = std::move(control_);
  control_.clear();
  writing_ = true;
  auto [ec, n] = co_await asio::async_write(
      socket_, asio::buffer(frames),
      asio::bind_cancellation_slot(cancel, as_tuple(asio::use_awaitable)));
  writing_ = false;
  co_return IoResult{ec, n};
}

void WsStream::Close() {
  if (!closeSent_) {
    control_ += CloseFrame(kCloseNormal);
    closeSent_ = true;
  }
  flushControl();
  std::error_code ec;
  socket_.shutdown(asio::socket_base::shutdown_send, ec);
  socket_.close(ec);
}

}  // namespace tarnvel::net
