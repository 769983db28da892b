// The page's server: the browser client's files over HTTP, and the upgrade
// of a connection to a game session over WebSocket.
#ifndef TARNVEL_WEB_SERVER_H_
#define TARNVEL_WEB_SERVER_H_

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/conn.h"
#include "net/handshake.h"
#include "net/listener.h"
#include "net/proxy_header.h"
#include "web/settings.h"
#include "web/site.h"

namespace tarnvel::web {

struct ServerOptions {
  std::shared_ptr<const Site> site;
  net::OriginPolicy origins;
  // A request head must arrive within this time of the connection opening;
  // a slow or silent peer is answered 408 and let go.
  std::chrono::nanoseconds requestTimeout{std::chrono::seconds(10)};
  // Client addresses appear in the log as they are, not masked.
  bool logClient = false;
  // Connections from one address at once in their HTTP exchange; more are
  // answered 503 with a Retry-After of the request timeout, so that one
  // address cannot take every place.
  int maxPerAddress = 16;
  // Proxies whose Forwarded or X-Forwarded-For names the client of a game
  // session (Server.TrustedProxies). Their connections carry many clients,
  // so the per-address cap does not apply to them.
  net::AddressSet trustedProxies;
};

class Server {
 public:
  explicit Server(ServerOptions options) : options_(std::move(options)) {}

  // The options of the listener on settings, bound to port: reads the
  // page's files and logs any that is missing ("Web client file missing
  // (run scripts/setup): ..."; the page then cannot load, the rest works),
  // and allows the listener's own origins besides those of settings.
  static ServerOptions Options(const Settings& settings, int port,
                               bool logClient,
                               net::AddressSet trustedProxies = {});

  // Carries one accepted connection through its HTTP exchange: answers a
  // request for the page's files, or a request it refuses, and closes the
  // connection; answers an upgrade that it accepts and returns the Conn of
  // the game session inside the WebSocket. Every read and write of the
  // exchange has a deadline.
  asio::awaitable<std::optional<net::Conn>> Exchange(
      asio::ip::tcp::socket socket);

 private:
  // Counts a connection in its HTTP exchange for as long as it lasts, in
  // all and by its address.
  class Slot;
  class Exchanging;

  // Answers the request head at the start of got, which holds what the
  // peer sent so far.
  asio::awaitable<std::optional<net::Conn>> answer(
      asio::ip::tcp::socket& socket, Exchanging& x, std::string got);

  // Seconds after which a refused address may try again: by then the
  // exchanges it holds have at the latest timed out.
  long retryAfter() const;

  ServerOptions options_;
  std::atomic<int> exchanges_{0};
  // Connections in their exchange by address, guarded by mu_.
  std::mutex mu_;
  std::map<std::string, int, std::less<>> byAddress_;
};

// The transport of the web listener: server's exchange as the factory, a
// session admitted once its upgrade is accepted (a page fetch never counts
// against the quota).
net::Transport WebTransport(std::shared_ptr<Server> server);

}  // namespace tarnvel::web

#endif  // TARNVEL_WEB_SERVER_H_
