// The stream factories of the game's own ports: plain TCP and TLS.
#ifndef TARNVEL_NET_FACTORIES_H_
#define TARNVEL_NET_FACTORIES_H_

#include <chrono>

#include "net/listener.h"
#include "net/tls_stream.h"

namespace tarnvel::net {

// The handshake time-out used when the one asked for is not positive: a
// handshake without a limit could hold a connection for ever.
inline constexpr std::chrono::seconds kDefaultHandshakeTimeout{10};

// Returns the factory of plain TCP connections.
StreamFactory PlainTcp();

// Returns the factory of TLS connections: each accepted socket goes through
// the server's handshake within timeout (cut as the setup's pressure says,
// for a connection holding a place); a failed one is logged as "TLS
// handshake failed: <error>" (the client's address masked unless logClient
// is set) and gives no client. A client that sends plain text is told
// "This port speaks TLS. Use port <gamePort> for plain telnet." on a line
// of its own first.
StreamFactory TlsFactory(TlsContext context, std::chrono::nanoseconds timeout,
                         bool logClient, int gamePort);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_FACTORIES_H_
