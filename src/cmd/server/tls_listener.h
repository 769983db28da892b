// The optional TLS listener: the same game over TLS on a port of its own.
#ifndef TARNVEL_CMD_SERVER_TLS_LISTENER_H_
#define TARNVEL_CMD_SERVER_TLS_LISTENER_H_

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "cmd/server/listener.h"
#include "config/config.h"
#include "net/tls_stream.h"

namespace tarnvel::server {

// The handshake time-out used when TLS.HandshakeTimeout is not positive: a
// handshake without a limit could hold a connection for ever.
inline constexpr std::chrono::seconds kDefaultHandshakeTimeout{10};

// Returns the factory of TLS connections: each accepted socket goes through
// the server's handshake within timeout; a failed one is logged as "TLS
// handshake failed: <error>" (the client's address masked unless
// Server.LogClient is set) and gives no client.
StreamFactory TlsFactory(net::TlsContext context,
                         std::chrono::nanoseconds timeout);

// Returns the factory for the TLS settings of conf, or nothing when
// TLS.Port is empty (TLS off). Relative file names are taken from the data
// directory. Fails with a text naming the file when the certificate or key
// cannot be used.
[[nodiscard]] std::expected<std::optional<StreamFactory>, std::string>
TlsFromConfig(const config::Config& conf);

using Acceptor = std::unique_ptr<asio::ip::tcp::acceptor>;

// Starts the TLS listener when conf asks for one, its accept loop on
// accepting (the strand of every accept loop), keeping its acceptor in
// acceptor; logs how to turn TLS on when it is off. Returns false after
// logging "Error setting up TLS listener: ..." when it cannot start.
[[nodiscard]] bool StartTls(asio::io_context& io,
                            const asio::any_io_executor& accepting,
                            const config::Config& conf, Acceptor& acceptor);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_TLS_LISTENER_H_
