// TLS over an accepted TCP connection, as a transport of a client's Conn.
#ifndef TARNVEL_NET_TLS_STREAM_H_
#define TARNVEL_NET_TLS_STREAM_H_

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "net/conn.h"
#include "net/stream.h"

namespace tarnvel::net {

using TlsContext = std::shared_ptr<asio::ssl::context>;

// Returns a server context that speaks TLS 1.2 or later with the
// certificate chain in certFile and the private key in keyFile (both PEM).
// Fails with a text naming the file that could not be used, like
// "certificate data/tls/cert.pem: No such file or directory".
[[nodiscard]] std::expected<TlsContext, std::string> ServerContext(
    const std::string& certFile, const std::string& keyFile);

// Returns a client context that speaks TLS 1.2 or later and, unless verify
// is set, accepts any certificate (a self-signed one on the loopback).
TlsContext ClientContext(bool verify);

// TLS over a TCP socket. A write cut short by a deadline leaves the stream
// unusable for writing (the record was sent in part); the end of the peer's
// stream, with or without a TLS close, reads as "EOF".
class TlsStream : public AsioStream<asio::ssl::stream<asio::ip::tcp::socket>> {
 public:
  // REQUIRES: socket is connected; its executor is the client's.
  TlsStream(asio::ip::tcp::socket socket, TlsContext context);

  std::string_view Kind() const override { return "tls"; }
  bool CutWriteBreaks() const override { return true; }
  bool IsEnd(const std::error_code& ec) const override;

  // Every buffer of a gather write would otherwise become a record of its
  // own; they are joined into one first.
  asio::awaitable<IoResult> WriteAll(std::span<const asio::const_buffer> bufs,
                                     asio::cancellation_slot cancel) override;

  // Sends the TLS close alert, without waiting for the peer's.
  asio::awaitable<IoResult> Goodbye(
      asio::cancellation_slot cancel = {}) override;

  // The TLS handshake, as the server or as the client, cancelled through
  // cancel.
  asio::awaitable<IoResult> Handshake(
      asio::ssl::stream_base::handshake_type type,
      asio::cancellation_slot cancel = {});

  // Waits for the first byte the peer sends and leaves it to be read;
  // keeps it in first.
  asio::awaitable<IoResult> PeekFirst(unsigned char& first,
                                      asio::cancellation_slot cancel = {});

  // Writes text in the clear, beside the TLS, for a peer that does not
  // speak it. text must stay alive until the write completes.
  asio::awaitable<IoResult> WritePlain(std::string_view text,
                                       asio::cancellation_slot cancel = {});

 private:
  // Outlives the stream, which refers to it.
  TlsContext context_;
};

// Makes the Conn of a TLS connection accepted on socket: runs the server's
// handshake, which must finish before deadline. Returns the Conn, or the
// handshake's error, like "handshake tls 127.0.0.1:4002->127.0.0.1:50522:
// i/o timeout". Unless plainAnswer is empty, a peer whose first byte
// cannot start a TLS record (someone typing at a plain telnet) is sent
// plainAnswer in the clear instead, and the error is "handshake tls
// local->remote: not TLS". setup, if any, is applied to the Conn before
// the handshake starts (to cut its deadline under pressure).
asio::awaitable<std::expected<Conn, NetError>> AcceptTls(
    asio::ip::tcp::socket socket, TlsContext context,
    Clock::time_point deadline, std::string plainAnswer = "",
    std::function<void(Conn&)> setup = {});

// The same from the client's side, over a connected socket.
asio::awaitable<std::expected<Conn, NetError>> ConnectTls(
    asio::ip::tcp::socket socket, TlsContext context,
    Clock::time_point deadline);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_TLS_STREAM_H_
