/*
 * Wraps one TCP socket in coroutines that report errors as NetError values instead of throwing.
 * Read and write take the same path: with no deadline they await the socket alone, otherwise they
 * race it against a timer, and the loser is cancelled. Failure turns error codes into text using
 * the endpoint strings captured at construction. Write adds the memory of earlier failures on top
 * of write.
 */
#include "client/conn.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cctype>

namespace tarnvel::client {

namespace {

using asio::use_awaitable;
using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

// Lower-cases the first letter so the text reads well after a colon. The unsigned char cast is
// needed because tolower is undefined for negative values.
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

// The error_code overloads keep a peer that has already gone from making construction throw; an
// endpoint that can't be read leaves its string as it was.
Conn::Conn(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
  std::error_code ec;
  remoteEp_ = socket_.remote_endpoint(ec);
  if (!ec) remote_ = FormatEndpoint(remoteEp_);
  auto local = socket_.local_endpoint(ec);
  if (!ec) local_ = FormatEndpoint(local);
}

NetError Conn::Failure(std::string_view op, const std::error_code& ec) const {
  // An orderly close by the peer gets a bare message and its own flag, so callers can tell it from
  // a broken connection.
  if (ec == asio::error::eof) return NetError{"EOF", false, true};
  return NetError{
      fmt::format("{} tcp {}->{}: {}", op, local_, remote_, ErrorText(ec)),
      false, false};
}

asio::awaitable<std::expected<std::size_t, NetError>> Conn::Read(
    std::span<char> buf) {
  auto mb = asio::buffer(buf.data(), buf.size());
  // The maximum time point stands for no deadline, so no timer is created.
  if (readDeadline_ == Clock::time_point::max()) {
    auto [ec, n] =
        co_await socket_.async_read_some(mb, as_tuple(use_awaitable));
    if (ec) co_return std::unexpected(Failure("read", ec));
    co_return n;
  }
  asio::steady_timer timer(socket_.get_executor(), readDeadline_);
  auto result =
      co_await (socket_.async_read_some(mb, as_tuple(use_awaitable)) ||
                timer.async_wait(as_tuple(use_awaitable)));
  // Index 1 means the timer finished first. Because as_tuple returns errors as values, a failed
  // read also ends the race and arrives as index 0.
  if (result.index() == 1) {
    co_return std::unexpected(
        NetError{fmt::format("read tcp {}->{}: i/o timeout", local_, remote_),
                 true, false});
  }
  auto [ec, n] = std::get<0>(result);
  if (ec) co_return std::unexpected(Failure("read", ec));
  co_return n;
}

asio::awaitable<std::optional<NetError>> Conn::Write(std::string_view data) {
  // A connection that failed a write stays failed. Trying again would leave
  // the write waiting for a readiness event that a broken socket has
  // already reported, until its deadline.
  if (writeFailure_) co_return writeFailure_;
  auto result = co_await write(data);
  if (result) writeTroubled_ = true;
  // A timeout is not remembered here, so a later Write tries the socket again.
  if (result && !result->timeout) writeFailure_ = result;
  co_return result;
}

// Unlike Read, which returns after any bytes arrive, async_write finishes only when all of data is
// sent or an error occurs, so one deadline covers the whole text. The viewed bytes must stay alive
// until then.
asio::awaitable<std::optional<NetError>> Conn::write(std::string_view data) {
  auto cb = asio::buffer(data.data(), data.size());
  if (writeDeadline_ == Clock::time_point::max()) {
    auto [ec, n] =
        co_await asio::async_write(socket_, cb, as_tuple(use_awaitable));
    if (ec) co_return Failure("write", ec);
    co_return std::nullopt;
  }
  asio::steady_timer timer(socket_.get_executor(), writeDeadline_);
  auto result =
      co_await (asio::async_write(socket_, cb, as_tuple(use_awaitable)) ||
                timer.async_wait(as_tuple(use_awaitable)));
  if (result.index() == 1) {
    co_return NetError{
        fmt::format("write tcp {}->{}: i/o timeout", local_, remote_), true,
        false};
  }
  auto [ec, n] = std::get<0>(result);
  if (ec) co_return Failure("write", ec);
  co_return std::nullopt;
}

void Conn::Close() {
  std::error_code ec;
  socket_.close(ec);
}

}  // namespace tarnvel::client
