/*
 * Runs the client side of TLS through OpenSSL on a socket the caller has already connected.
 * Handshake has to come first, since it creates the session that Read and Write use; Pending and
 * Version also answer without one.
 */
#include "tls_wire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tarnvel::e2e {

namespace {

std::string lastError() {
  char text[256];
  // ERR_get_error removes the oldest queued error as it returns it, so a second call would report
  // a different one.
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

}  // namespace

TlsWire::~TlsWire() {
  // SSL_set_fd attaches the socket without taking ownership, so freeing the session leaves fd open
  // for its owner to close.
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
}

std::string TlsWire::Handshake(int fd) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return lastError();
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
  // Without automatic retries a record with no application data (a session
  // ticket) returns to the caller, who polls again, instead of blocking.
  SSL_CTX_clear_mode(ctx_, SSL_MODE_AUTO_RETRY);
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return lastError();
  SSL_set_fd(ssl_, fd);
  if (SSL_connect(ssl_) != 1) return "handshake failed: " + lastError();
  return "";
}

bool TlsWire::Pending() const { return ssl_ && SSL_pending(ssl_) > 0; }

ssize_t TlsWire::Read(char* buf, std::size_t size) {
  int n = SSL_read(ssl_, buf, static_cast<int>(size));
  if (n > 0) return n;
  int err = SSL_get_error(ssl_, n);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return 0;
  return -1;
}

bool TlsWire::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Empty input skips the loop and counts as success.
    int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string TlsWire::Version() const {
  return ssl_ ? SSL_get_version(ssl_) : "";
}

}  // namespace tarnvel::e2e
