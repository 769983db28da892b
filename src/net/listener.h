// Listening on an address and the one accept loop of every transport.
#ifndef TARNVEL_NET_LISTENER_H_
#define TARNVEL_NET_LISTENER_H_

#include <asio.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "login/pending.h"
#include "net/admission.h"
#include "net/conn.h"
#include "net/proxy_header.h"

namespace tarnvel::net {

// What is done to a Conn as soon as it exists, before any handshake: for a
// connection admitted at accept, putting it under the pressure on its place
// (UnderPressure). Empty when there is nothing to do.
using ConnSetup = std::function<void(Conn&)>;

// Turns an accepted socket into the connection a client plays on: at once
// for plain TCP, after a handshake for TLS, after an upgrade for a web
// session; setup, if any, is applied to the Conn as soon as it is made, so
// that a handshake runs under it. Returns nothing when there is no client
// to run (a failed handshake, a page fetched), which the factory has seen
// to itself. Runs on the connection's own executor, never in the accept
// loop.
using StreamFactory = std::function<asio::awaitable<std::optional<Conn>>(
    asio::ip::tcp::socket, ConnSetup setup)>;

// When the connections of a transport are admitted (Admit).
enum class AdmitAt {
  // As soon as they are accepted, before the factory runs: a handshake
  // under way holds a place among the logins in progress.
  kAccept,
  // Once the factory has made a Conn of them, so that what never becomes a
  // session (a page fetch) never counts.
  kConn,
};

// A transport as a listener serves it.
struct Transport {
  StreamFactory make;
  AdmitAt admitAt = AdmitAt::kAccept;
  // Whether a connection from one of AcceptShared's trusted proxies starts
  // with a PROXY header naming the client (the game and TLS ports).
  bool proxied = false;
};

// Runs the game on an admitted connection, holding pending until its login
// is done.
using Session =
    std::function<asio::awaitable<void>(Conn conn, login::PendingSlot pending)>;

// What every accept loop of the process shares.
struct AcceptShared {
  // The strand of every accept loop (the quota keeps no lock).
  asio::any_io_executor accepting;
  AdmissionLimits limits;
  Session play;
  // Server.TrustedProxies: connections from these addresses to a proxied
  // transport must start with a PROXY header, and the client it names is
  // the one the quota, the limits, the throttle and the log see. Empty: no
  // connection is taken to come through a proxy.
  AddressSet trustedProxies;
  // The executor each accepted connection lives on from then on; every
  // handler of a connection must run one at a time on it (a context run by
  // one thread). Called on accepting. Empty: a strand of its own on the
  // accept loop's io_context.
  std::function<asio::any_io_executor()> connectionExecutor;
};

// A listening socket, owned by whoever closes it.
using Acceptor = std::unique_ptr<asio::ip::tcp::acceptor>;

// Forms the listening address: host, a colon and port, an IPv6 literal host
// in brackets ("[::1]:4001").
std::string ListenAddress(std::string_view host, std::string_view port);

// Resolves host and port and opens, binds and listens on the first address.
// The error text names the address, like
// "listen tcp 127.0.0.1:4001: Address already in use".
[[nodiscard]] std::expected<asio::ip::tcp::acceptor, std::string> Listen(
    asio::io_context& io, const std::string& host, const std::string& port);

// Accepts connections on acceptor until it is closed. Each one is handed to
// a task of its own on its executor (shared->connectionExecutor, else a
// strand of its own on io), which makes its Conn with
// transport.make and, once admitted, runs shared.play on it, or writes the
// refusal over the Conn (so that a TLS or web client can read it). The loop
// never waits on a client. Accept errors are logged and the loop goes on.
// REQUIRES: runs on shared->accepting; acceptor and shared outlive the loop
// and every task it starts.
asio::awaitable<void> AcceptLoop(asio::ip::tcp::acceptor& acceptor,
                                 asio::io_context& io, Transport transport,
                                 const AcceptShared* shared);

// Listens on host and port and starts an accept loop over it on
// shared->accepting. Returns the acceptor, which must live as long as the
// loop runs and be closed on shared->accepting, or Listen's error.
[[nodiscard]] std::expected<Acceptor, std::string> Start(
    asio::io_context& io, const AcceptShared* shared, const std::string& host,
    const std::string& port, Transport transport);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_LISTENER_H_
