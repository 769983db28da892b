// The web listener: the browser client's page over HTTP, and game sessions
// over WebSocket that run the same client code as a telnet connection.
#ifndef TARNVEL_CMD_SERVER_WEB_LISTENER_H_
#define TARNVEL_CMD_SERVER_WEB_LISTENER_H_

#include <asio.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "net/handshake.h"
#include "web/settings.h"
#include "web/site.h"

namespace tarnvel::server {

// The most connections at once that are still in their HTTP exchange (a
// page fetch or an upgrade not yet answered); beyond it new ones are closed
// at once. Game sessions count towards Server.MaxPlayers instead.
inline constexpr int kMaxHttpConnections = 256;

struct WebListener {
  asio::ip::tcp::acceptor acceptor;
  std::shared_ptr<const web::Site> site;
  net::OriginPolicy origins;
  // A request head must arrive within this time of the connection opening;
  // a slow or silent peer is answered 408 and let go.
  std::chrono::nanoseconds requestTimeout;
};

// Opens the web listener of settings and reads the page's files. Logs
// "Web client on http://HOST:PORT/" and names any file that is missing (the
// page then cannot load, the listener still runs). Returns nothing when the
// listener is switched off, the error text when it cannot listen.
[[nodiscard]] std::expected<std::optional<WebListener>, std::string>
OpenWebListener(asio::io_context& io, const web::Settings& settings);

// Accepts connections for ever, each on a strand of its own: serves the
// page, or upgrades to a game session. Admission (Admit, the same step as
// the accept loops') is decided when a session opens, on accepting, the
// strand of every accept loop; fetching the page's files does not count
// against the quota. A
// refused session gets the refusal text inside the WebSocket, as a telnet
// client gets it over TCP.
// REQUIRES: listener outlives the loop.
asio::awaitable<void> WebAcceptLoop(WebListener& listener, asio::io_context& io,
                                    asio::any_io_executor accepting);

// Opens the web listener when conf asks for one and starts its accept loop
// on accepting, keeping the listener in holder. Returns false after logging
// "Error setting up web listener: ..." when it cannot listen.
[[nodiscard]] bool StartWeb(asio::io_context& io,
                            const asio::any_io_executor& accepting,
                            const config::Config& conf,
                            std::unique_ptr<WebListener>& holder);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_WEB_LISTENER_H_
