// A client's connection: reads and writes with deadlines over any transport,
// errors as text.
#ifndef TARNVEL_NET_CONN_H_
#define TARNVEL_NET_CONN_H_

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/address.h"
#include "net/stream.h"
#include "net/watchdog.h"

namespace tarnvel::net {

using Clock = std::chrono::steady_clock;

// A network error. text names the operation, the transport and both
// endpoints, like "read tcp 127.0.0.1:4001->127.0.0.1:50522: i/o timeout";
// an end of stream is just "EOF". A deadline that passed is a time-out,
// distinct from the rest.
struct NetError {
  std::string text;
  bool timeout = false;
  bool eof = false;

  const std::string& ToString() const { return text; }
};

// Conn is the one face of every transport (TCP, TLS, ...) to the client
// code: it owns a Stream and adds deadlines, error texts and the memory of a
// failed write. Every operation of a Conn must run on Executor() (the
// client's executor, which runs its handlers one at a time), so a read and a
// write may be outstanding at once but no two reads or two writes.
class Conn {
 public:
  // REQUIRES: stream is connected.
  explicit Conn(std::unique_ptr<Stream> stream);
  // A plain TCP connection. REQUIRES: socket is connected.
  explicit Conn(asio::ip::tcp::socket socket);

  Conn(Conn&&) = default;
  Conn& operator=(Conn&&) = default;

  // Deadlines are absolute and stay in force until replaced, so several reads
  // that make up one line share one deadline. Clock::time_point::max() means
  // no deadline, which is how a connection starts.
  void SetReadDeadline(Clock::time_point when) {
    readDeadline_ = when;
    readSince_ = Clock::now();
  }
  void SetWriteDeadline(Clock::time_point when) { writeDeadline_ = when; }

  // Reads at least one byte into buf. Returns the number read, or the error:
  // a time-out when the read deadline passes first, "EOF" at end of stream.
  asio::awaitable<std::expected<std::size_t, NetError>> Read(
      std::span<char> buf);

  // Writes all of data before the write deadline. Returns the error, if any;
  // after an error other than a time-out every later write fails the same
  // (after a time-out too, on a transport that cannot resume a cut write).
  asio::awaitable<std::optional<NetError>> Write(std::string_view data);
  // Writes the pieces one after the other as one write, under one deadline;
  // otherwise as Write. The pieces must stay alive until it completes.
  asio::awaitable<std::optional<NetError>> Write(
      std::span<const std::string_view> pieces);

  // An operation of the transport's own (a handshake), started with the
  // slot that cancels it.
  using Operation =
      std::function<asio::awaitable<IoResult>(asio::cancellation_slot)>;

  // Runs op under deadline, with errors named like those of Read: "<what>
  // <kind> local->remote: <error>". Returns the error, if any.
  // REQUIRES: no read is under way (op is watched as one).
  asio::awaitable<std::optional<NetError>> Run(std::string_view what,
                                               Operation op,
                                               Clock::time_point deadline);

  // Cuts every read deadline from now on (and that of an operation given to
  // Run), measured from the moment it was set, as shorten says: for a
  // connection that holds a place among the logins in progress while places
  // are scarce. Reads without a deadline are left alone. See
  // Watchdog::ShortenReads.
  void ShortenReadDeadlines(Watchdog::Shortening shorten) {
    watchdog_.ShortenReads(std::move(shorten));
  }
  // A function, safe from any thread and after the Conn has gone, that has
  // the read under way measured against the shortening again.
  std::function<void()> DeadlineRechecker() const {
    return watchdog_.Rechecker();
  }

  // "host:port" of the remote end, as captured when the Conn was made.
  const std::string& RemoteAddress() const { return remote_; }
  const std::string& LocalAddress() const { return local_; }
  // Names the remote end as a trusted proxy reported it: from then on
  // RemoteAddress and the error texts name the client ("host:port"), not the
  // proxy, and RemoteHost is host.
  void SetRemoteAddress(std::string address, std::string host) {
    remote_ = std::move(address);
    remoteHost_ = std::move(host);
  }
  // The client's host as a trusted proxy named it; empty when none did.
  const std::string& RemoteHost() const { return remoteHost_; }

  // True once a write has failed or missed its deadline.
  bool WriteTroubled() const { return writeTroubled_; }

  // The executor of the connection.
  asio::any_io_executor Executor() const { return stream_->Executor(); }
  Stream& Transport() const { return *stream_; }

  // Applies socket options where the transport has a socket (Stream::Tune).
  void Tune(const Tuning& tuning) { stream_->Tune(tuning); }

  // Ends the read in progress and every later one as at end of stream,
  // while writes go on; a transport that cannot do that is closed instead.
  void ShutdownReceive();

  // Ends the transport's session politely (Stream::Goodbye) within a second
  // of its own; skipped once a write has failed or been cut, because such a
  // peer is not reading. Errors are ignored. Close follows it.
  asio::awaitable<void> Finish();

  void Close();

 private:
  NetError Failure(std::string_view op, const std::error_code& ec) const;
  // Runs op (called with the slot that cancels it) under deadline, watched
  // as an operation of kind kind; errors are named after name.
  template <typename Op>
  asio::awaitable<std::expected<std::size_t, NetError>> watched(
      std::string_view name, Watchdog::Op kind, Op op,
      Clock::time_point deadline, Clock::time_point since = Clock::now());
  asio::awaitable<std::optional<NetError>> write(
      std::span<const asio::const_buffer> bufs);
  NetError timeout(std::string_view op) const;
  // Writes bufs, waiting for the transport, under the write deadline.
  asio::awaitable<std::optional<NetError>> waitWrite(
      std::span<const asio::const_buffer> bufs);

  std::unique_ptr<Stream> stream_;
  // Keeps the read and write deadlines with one timer for the connection.
  Watchdog watchdog_;
  std::string remote_;
  std::string remoteHost_;
  std::string local_;
  Clock::time_point readDeadline_ = Clock::time_point::max();
  // When the read deadline was set: a cut deadline is measured from there.
  Clock::time_point readSince_;
  Clock::time_point writeDeadline_ = Clock::time_point::max();
  std::optional<NetError> writeFailure_;
  bool writeTroubled_ = false;
};

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_CONN_H_
