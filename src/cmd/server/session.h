// The game on a connection that the accept loops admitted.
#ifndef TARNVEL_CMD_SERVER_SESSION_H_
#define TARNVEL_CMD_SERVER_SESSION_H_

#include <asio/awaitable.hpp>

#include "login/pending.h"
#include "net/conn.h"

namespace tarnvel::server {

// Runs a client on conn until it leaves, holding pending among the logins
// in progress until its login is done.
asio::awaitable<void> Play(net::Conn conn, login::PendingSlot pending);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_SESSION_H_
