// The optional TLS listener: the same game over TLS on a port of its own.
#ifndef TARNVEL_CMD_SERVER_TLS_LISTENER_H_
#define TARNVEL_CMD_SERVER_TLS_LISTENER_H_

#include <asio.hpp>
#include <expected>
#include <optional>
#include <string>

#include "config/config.h"
#include "net/listener.h"

namespace tarnvel::server {

// Returns the factory for the TLS settings of conf, or nothing when
// TLS.Port is empty (TLS off); a plain telnet on the port is pointed to
// gamePort. Relative file names are taken from the data directory. Fails
// with a text naming the file when the certificate or key cannot be used.
[[nodiscard]] std::expected<std::optional<net::StreamFactory>, std::string>
TlsFromConfig(const config::Config& conf, int gamePort);

// Starts the TLS listener when conf asks for one, its accept loop on
// shared->accepting, keeping its acceptor in acceptor; logs how to turn TLS
// on when it is off. Returns false after logging "Error setting up TLS
// listener: ..." when it cannot start.
[[nodiscard]] bool StartTls(asio::io_context& io,
                            const net::AcceptShared* shared,
                            const config::Config& conf, int gamePort,
                            net::Acceptor& acceptor);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_TLS_LISTENER_H_
