/*
 * Builds TLS contexts and turns a connected TCP socket into a Conn that speaks TLS. Accepting and
 * connecting share one coroutine, handshake, which wraps the socket in a TlsStream, gives that to
 * a Conn and passes the same deadline to each step. When there is a plain answer to give, the
 * peer's first byte is peeked at before the handshake and stays in the socket for it. A failure
 * closes the Conn and returns the error in its place.
 */
#include "net/tls_stream.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <cstring>
#include <utility>

namespace tarnvel::net {

namespace {

using asio::ssl::context;
using asio::ssl::stream_base;

TlsContext newContext(context::method method) {
  auto ctx = std::make_shared<context>(method);
  ctx->set_options(context::default_workarounds | context::no_sslv2 |
                   context::no_sslv3 | context::no_tlsv1 | context::no_tlsv1_1 |
                   context::single_dh_use);
  // Sets TLS 1.2 as the lowest version, the same floor that the options above leave.
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  return ctx;
}

std::string fileError(std::string_view what, const std::string& file,
                      const std::error_code& ec) {
  return fmt::format("{} {}: {}", what, file, ec.message());
}

// Whether byte is a record's content type (ChangeCipherSpec, alert,
// handshake, application data, heartbeat), the first byte of every record.
bool opensRecord(unsigned char byte) { return byte >= 20 && byte <= 24; }

// Answers a peer that sent plain text with plainAnswer; returns the error
// to report for it, or nothing when the peer speaks TLS after all (or its
// first byte could not be seen, which the handshake then reports).
asio::awaitable<std::optional<NetError>> refusePlain(
    Conn& conn, TlsStream* tls, const std::string& plainAnswer,
    Clock::time_point deadline) {
  unsigned char first = 0;
  auto err = co_await conn.Run(
      "handshake",
      [tls, &first](asio::cancellation_slot cancel) {
        return tls->PeekFirst(first, cancel);
      },
      deadline);
  // A timeout ends it here, since the handshake would run against the same deadline, already past.
  if (err && err->timeout) co_return err;
  // A TLS client's first record is a handshake, type 22, and goes on; the "l" of a typed "look" is
  // 108 and is refused.
  if (err || opensRecord(first)) co_return std::nullopt;
  // The result is dropped: the peer is reported as not speaking TLS whether or not the answer
  // reached it.
  co_await conn.Run(
      "write",
      [tls, &plainAnswer](asio::cancellation_slot cancel) {
        return tls->WritePlain(plainAnswer, cancel);
      },
      deadline);
  co_return NetError{fmt::format("handshake tls {}->{}: not TLS",
                                 conn.LocalAddress(), conn.RemoteAddress()),
                     false, false};
}

asio::awaitable<std::expected<Conn, NetError>> handshake(
    asio::ip::tcp::socket socket, TlsContext context,
    Clock::time_point deadline, stream_base::handshake_type type,
    std::string plainAnswer, std::function<void(Conn&)> setup) {
  auto stream = std::make_unique<TlsStream>(std::move(socket), context);
  // Kept because the peek, the plain write and the handshake belong to TlsStream, while Conn takes
  // over ownership on the next line. The pointer is good for as long as conn holds the stream.
  auto* tls = stream.get();
  Conn conn(std::move(stream));
  // Runs before any byte is exchanged, so it also happens for connections whose handshake then
  // fails.
  if (setup) setup(conn);
  // Peeking suits the accepting side only: a TLS client speaks first, whereas a server stays
  // silent until the client's hello, and waiting for its first byte would use up the deadline.
  if (!plainAnswer.empty()) {
    if (auto plain = co_await refusePlain(conn, tls, plainAnswer, deadline)) {
      conn.Close();
      co_return std::unexpected(std::move(*plain));
    }
  }
  auto err = co_await conn.Run(
      "handshake",
      [tls, type](asio::cancellation_slot cancel) {
        return tls->Handshake(type, cancel);
      },
      deadline);
  if (err) {
    conn.Close();
    co_return std::unexpected(std::move(*err));
  }
  co_return conn;
}

}  // namespace

std::expected<TlsContext, std::string> ServerContext(
    const std::string& certFile, const std::string& keyFile) {
  auto ctx = newContext(context::tls_server);
  std::error_code ec;
  ctx->use_certificate_chain_file(certFile, ec);
  if (ec) return std::unexpected(fileError("certificate", certFile, ec));
  ctx->use_private_key_file(keyFile, context::pem, ec);
  if (ec) return std::unexpected(fileError("key", keyFile, ec));
  // Compares the key with the certificate's public key, so both must be loaded by now.
  if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
    return std::unexpected(fmt::format(
        "key {}: does not belong to certificate {}", keyFile, certFile));
  }
  return ctx;
}

TlsContext ClientContext(bool verify) {
  auto ctx = newContext(context::tls_client);
  // With verify, the server's chain must lead to an authority in the system's default store;
  // without it, whatever certificate the server shows is accepted. These calls take no error code,
  // so Asio throws if one fails, unlike the loading in ServerContext, which returns text.
  if (verify) {
    ctx->set_default_verify_paths();
    ctx->set_verify_mode(asio::ssl::verify_peer);
  } else {
    ctx->set_verify_mode(asio::ssl::verify_none);
  }
  return ctx;
}

// The base is initialised first, so context is dereferenced before it is moved from. The member
// then holds a share of the context for the stream's whole life.
TlsStream::TlsStream(asio::ip::tcp::socket socket, TlsContext context)
    : AsioStream(std::move(socket), *context), context_(std::move(context)) {}

bool TlsStream::IsEnd(const std::error_code& ec) const {
  // Most clients hang up without a TLS close; that is an end all the same.
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

asio::awaitable<IoResult> TlsStream::WriteAll(
    std::span<const asio::const_buffer> bufs, asio::cancellation_slot cancel) {
  // None or one buffer needs no joining and goes through without a copy.
  if (bufs.size() <= 1) co_return co_await AsioStream::WriteAll(bufs, cancel);
  std::string joined;
  joined.reserve(asio::buffer_size(bufs));
  for (const auto& b : bufs) {
    joined.append(static_cast<const char*>(b.data()), b.size());
  }
  // The buffer only points into joined, which lives in this coroutine's frame until the write has
  // completed. Pieces of 5 and 3 bytes go down as one of 8, and the count returned is for the
  // joined text.
  const asio::const_buffer one(joined.data(), joined.size());
  co_return co_await AsioStream::WriteAll(std::span(&one, 1), cancel);
}

asio::awaitable<IoResult> TlsStream::Goodbye(asio::cancellation_slot cancel) {
  // Marked as if the peer's close had come already, the shutdown sends ours
  // and completes: the connection is closed next, so there is nothing to
  // wait for (and a peer that simply hung up would never answer).
  SSL* ssl = stream_.native_handle();
  // Adds the flag to those already set, so a close that was sent before is not forgotten.
  SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
  auto [ec] = co_await stream_.async_shutdown(
      asio::bind_cancellation_slot(cancel, asTuple()));
  co_return IoResult{ec, 0};
}

asio::awaitable<IoResult> TlsStream::Handshake(stream_base::handshake_type type,
                                               asio::cancellation_slot cancel) {
  auto [ec] = co_await stream_.async_handshake(
      type, asio::bind_cancellation_slot(cancel, asTuple()));
  // A handshake has no byte count to report; the 0 only fills the shape that Conn::Run expects.
  co_return IoResult{ec, 0};
}

// Reads from the TCP socket beneath the TLS layer and leaves the byte queued there. It must come
// before the handshake, which takes bytes off the socket, and first must stay alive until the read
// completes.
asio::awaitable<IoResult> TlsStream::PeekFirst(unsigned char& first,
                                               asio::cancellation_slot cancel) {
  co_return co_await socket().async_receive(
      asio::buffer(&first, 1), asio::socket_base::message_peek,
      asio::bind_cancellation_slot(cancel, asTuple()));
}

// Bypasses encryption, so it belongs before the handshake: later, these bytes would land between
// TLS records and break the session for the peer.
asio::awaitable<IoResult> TlsStream::WritePlain(
    std::string_view text, asio::cancellation_slot cancel) {
  co_return co_await asio::async_write(
      socket(), asio::buffer(text.data(), text.size()),
      asio::bind_cancellation_slot(cancel, asTuple()));
}

asio::awaitable<std::expected<Conn, NetError>> AcceptTls(
    asio::ip::tcp::socket socket, TlsContext context,
    Clock::time_point deadline, std::string plainAnswer,
    std::function<void(Conn&)> setup) {
  // The coroutine takes its arguments by value and so owns them, though this function returns
  // before it starts running.
  return handshake(std::move(socket), std::move(context), deadline,
                   stream_base::server, std::move(plainAnswer),
                   std::move(setup));
}

asio::awaitable<std::expected<Conn, NetError>> ConnectTls(
    asio::ip::tcp::socket socket, TlsContext context,
    Clock::time_point deadline) {
  return handshake(std::move(socket), std::move(context), deadline,
                   stream_base::client, "", {});
}

}  // namespace tarnvel::net
