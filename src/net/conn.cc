#include "net/conn.h"

#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <cctype>
#include <vector>

namespace tarnvel::net {

namespace {

using asio::use_awaitable;
using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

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

std::string FormatEndpoint(const asio::ip::tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

Conn::Conn(std::unique_ptr<Stream> stream)
    : stream_(std::move(stream)), watchdog_(stream_->Executor()) {
  auto* socket = stream_->Socket();
  if (!socket) return;
  std::error_code ec;
  remoteEp_ = socket->remote_endpoint(ec);
  if (!ec) remote_ = FormatEndpoint(remoteEp_);
  auto local = socket->local_endpoint(ec);
  if (!ec) local_ = FormatEndpoint(local);
}

Conn::Conn(asio::ip::tcp::socket socket)
    : Conn(std::make_unique<TcpStream>(std::move(socket))) {}

NetError Conn::Failure(std::string_view op, const std::error_code& ec) const {
  if (stream_->IsEnd(ec)) return NetError{"EOF", false, true};
  return NetError{fmt::format("{} {} {}->{}: {}", op, stream_->Kind(), local_,
                              remote_, ErrorText(ec)),
                  false, false};
}

// Races work against a timer for deadline; no timer at all without one.
asio::awaitable<std::expected<std::size_t, NetError>> Conn::race(
    std::string_view op, asio::awaitable<IoResult> work,
    Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) {
    auto [ec, n] = co_await std::move(work);
    if (ec) co_return std::unexpected(Failure(op, ec));
    co_return n;
  }
  asio::steady_timer timer(stream_->Executor(), deadline);
  auto result =
      co_await (std::move(work) || timer.async_wait(as_tuple(use_awaitable)));
  if (result.index() == 1) co_return std::unexpected(timeout(op));
  auto [ec, n] = std::get<0>(result);
  if (ec) co_return std::unexpected(Failure(op, ec));
  co_return n;
}

NetError Conn::timeout(std::string_view op) const {
  return NetError{fmt::format("{} {} {}->{}: i/o timeout", op, stream_->Kind(),
                              local_, remote_),
                  true, false};
}

asio::awaitable<std::expected<std::size_t, NetError>> Conn::Read(
    std::span<char> buf) {
  const auto mb = asio::buffer(buf.data(), buf.size());
  if (readDeadline_ == Clock::time_point::max()) {
    auto [ec, n] = co_await stream_->ReadSome(mb);
    if (ec) co_return std::unexpected(Failure("read", ec));
    co_return n;
  }
  auto [ec, n] = co_await stream_->ReadSome(
      mb, watchdog_.Start(Watchdog::kRead, readDeadline_));
  // A read that got its bytes just as the deadline passed keeps them.
  const bool expired = watchdog_.Finish(Watchdog::kRead);
  if (ec && expired) co_return std::unexpected(timeout("read"));
  if (ec) co_return std::unexpected(Failure("read", ec));
  co_return n;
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
  if (writeDeadline_ == Clock::time_point::max()) {
    auto [ec, n] = co_await stream_->WriteAll(bufs);
    if (ec) co_return Failure("write", ec);
    co_return std::nullopt;
  }
  auto [ec, n] = co_await stream_->WriteAll(
      bufs, watchdog_.Start(Watchdog::kWrite, writeDeadline_));
  const bool expired = watchdog_.Finish(Watchdog::kWrite);
  if (ec && expired) co_return timeout("write");
  if (ec) co_return Failure("write", ec);
  co_return std::nullopt;
}

asio::awaitable<std::optional<NetError>> Conn::Run(std::string_view what,
                                                   asio::awaitable<IoResult> op,
                                                   Clock::time_point deadline) {
  auto result = co_await race(what, std::move(op), deadline);
  if (result) co_return std::nullopt;
  co_return result.error();
}

asio::awaitable<void> Conn::Finish() {
  if (writeTroubled_) co_return;
  co_await race("close", stream_->Goodbye(), Clock::now() + kFinishDeadline);
}

void Conn::Close() { stream_->Close(); }

}  // namespace tarnvel::net
