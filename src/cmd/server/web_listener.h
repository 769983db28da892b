// The web listener: the browser client's page and its game sessions on a
// port of their own.
#ifndef TARNVEL_CMD_SERVER_WEB_LISTENER_H_
#define TARNVEL_CMD_SERVER_WEB_LISTENER_H_

#include <asio.hpp>

#include "config/config.h"
#include "net/listener.h"

namespace tarnvel::server {

// Opens the web listener when conf asks for one (Web.Port), logs "Web
// client on http://HOST:PORT/" and starts its accept loop on
// shared->accepting with the page's server (web/server.h), keeping the
// acceptor in acceptor. Returns false after logging "Error setting up web
// listener: ..." when it cannot listen.
[[nodiscard]] bool StartWeb(asio::io_context& io,
                            const net::AcceptShared* shared,
                            const config::Config& conf,
                            net::Acceptor& acceptor);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_WEB_LISTENER_H_
