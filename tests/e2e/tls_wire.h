// The TLS side of a test terminal: OpenSSL over an already connected
// socket, any certificate accepted.
#ifndef TARNVEL_TESTS_E2E_TLS_WIRE_H_
#define TARNVEL_TESTS_E2E_TLS_WIRE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tarnvel::e2e {

class TlsWire {
 public:
  TlsWire() = default;
  ~TlsWire();
  TlsWire(const TlsWire&) = delete;
  TlsWire& operator=(const TlsWire&) = delete;

  // Runs the client's handshake over fd (TLS 1.2 or later). Returns the
  // error text, or "" on success.
  std::string Handshake(int fd);

  // Whether decrypted bytes wait to be read without touching the socket.
  bool Pending() const;
  // Reads some bytes into buf: their number, 0 when a record carried none
  // yet (a session ticket), -1 at the end of the stream or on an error.
  ssize_t Read(char* buf, std::size_t size);
  // Writes all of bytes. Returns false on an error.
  bool Write(std::string_view bytes);
  // The protocol agreed on, like "TLSv1.3".
  std::string Version() const;

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace tarnvel::e2e

#endif  // TARNVEL_TESTS_E2E_TLS_WIRE_H_
