#include "net/conn.h"

#include <fmt/format.h>

#include <cctype>
#include <vector>

namespace tarnvel::net {

namespace {

constexpr auto kFinishDeadline = std::chrono::seconds(1);

std::string ErrorText(const std::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty()) {
    text[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace

Conn::Conn(std::unique_ptr<Stream> stream)
    : stream_(std::move(stream)), watchdog_(stream_->Executor()) {
  Ends ends = stream_->Endpoints();
  remote_ = std::move(ends.remote);
  local_ = std::move(ends.local);
}

Conn::Conn(asio::ip::tcp::socket socket)
    : Conn(std::make_unique<TcpStream>(std::move(socket))) {}

NetError Conn::Failure(std::string_view op, const std::error_code& ec) const {
  if (stream_->IsEnd(ec)) return NetError{"EOF", false, true};
  return NetError{fmt::format("{} {} {}->{}: {}", op, stream_->Kind(), local_,
                              remote_, ErrorText(ec)),
                  false, false};
}

// Without a deadline there is nothing to watch, and so no timer at all.
template <typename Op>
asio::awaitable<std::expected<std::size_t, NetError>> Conn::watched(
    std::string_view name, Watchdog::Op kind, Op op, Clock::time_point deadline,
    Clock::time_point since) {
  if (deadline == Clock::time_point::max()) {
    auto [ec, n] = co_await op({});
    if (ec) co_return std::unexpected(Failure(name, ec));
    co_return n;
  }
  auto [ec, n] = co_await op(watchdog_.Start(kind, deadline, since));
  // An operation that got its bytes just as the deadline passed keeps them.
  const bool expired = watchdog_.Finish(kind);
  if (ec && expired) co_return std::unexpected(timeout(name));
  if (ec) co_return std::unexpected(Failure(name, ec));
  co_return n;
}

NetError Conn::timeout(std::string_view op) const {
  return NetError{fmt::format("{} {} {}->{}: i/o timeout", op, stream_->Kind(),
                              local_, remote_),
                  true, false};
}

// Not a coroutine itself: its frame would be one more held by every
// waiting reader.
asio::awaitable<std::expected<std::size_t, NetError>> Conn::Read(
    std::span<char> buf) {
  const auto mb = asio::buffer(buf.data(), buf.size());
  return watched(
      "read", Watchdog::kRead,
      [this, mb](asio::cancellation_slot cancel) {
        return stream_->ReadSome(mb, cancel);
      },
      readDeadline_, readSince_);
}

asio::awaitable<std::optional<NetError>> Conn::Write(std::string_view data) {
  const asio::const_buffer buf(data.data(), data.size());
  co_return co_await write(std::span(&buf, 1));
}

asio::awaitable<std::optional<NetError>> Conn::Write(
    std::span<const std::string_view> pieces) {
  std::vector<asio::const_buffer> bufs;
  bufs.reserve(pieces.size());
  for (auto p : pieces) bufs.emplace_back(p.data(), p.size());
  co_return co_await write(bufs);
}

asio::awaitable<std::optional<NetError>> Conn::write(
    std::span<const asio::const_buffer> bufs) {
  // A connection that failed a write stays failed. Trying again would leave
  // the write waiting for a readiness event that a broken socket has
  // already reported, until its deadline.
  if (writeFailure_) co_return writeFailure_;
  auto [tryEc, sent] = stream_->TryWrite(bufs);
  std::optional<NetError> failure;
  if (tryEc) {
    failure = Failure("write", tryEc);
  } else if (sent < asio::buffer_size(bufs)) {
    // What the socket did not take at once waits for it, under the
    // deadline.
    std::vector<asio::const_buffer> rest;
    for (const auto& b : bufs) {
      if (sent >= b.size()) {
        sent -= b.size();
        continue;
      }
      rest.push_back(b + sent);
      sent = 0;
    }
    failure = co_await waitWrite(rest);
  }
  if (!failure) co_return std::nullopt;
  writeTroubled_ = true;
  if (!failure->timeout || stream_->CutWriteBreaks()) writeFailure_ = failure;
  co_return failure;
}

asio::awaitable<std::optional<NetError>> Conn::waitWrite(
    std::span<const asio::const_buffer> bufs) {
  auto written = co_await watched(
      "write", Watchdog::kWrite,
      [this, bufs](asio::cancellation_slot cancel) {
        return stream_->WriteAll(bufs, cancel);
      },
      writeDeadline_);
  if (written) co_return std::nullopt;
  co_return written.error();
}

asio::awaitable<std::optional<NetError>> Conn::Run(std::string_view what,
                                                   Operation op,
                                                   Clock::time_point deadline) {
  auto result = co_await watched(what, Watchdog::kRead, op, deadline);
  if (result) co_return std::nullopt;
  co_return result.error();
}

asio::awaitable<void> Conn::Finish() {
  if (writeTroubled_) co_return;
  // The goodbye is the last write of the connection.
  co_await watched(
      "close", Watchdog::kWrite,
      [this](asio::cancellation_slot cancel) {
        return stream_->Goodbye(cancel);
      },
      Clock::now() + kFinishDeadline);
}

void Conn::ShutdownReceive() {
  if (!stream_->ShutdownReceive()) stream_->Close();
}

void Conn::Close() { stream_->Close(); }

}  // namespace tarnvel::net
