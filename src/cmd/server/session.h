// The game on the connections that the accept loops admit.
#ifndef TARNVEL_CMD_SERVER_SESSION_H_
#define TARNVEL_CMD_SERVER_SESSION_H_

#include "config/config.h"
#include "net/listener.h"

namespace tarnvel::login {
struct Context;
}  // namespace tarnvel::login

namespace tarnvel::server {

// Runs a client on each connection until it leaves, holding its pending
// slot among the logins in progress until its login is done; every client
// gets the session settings of conf and shares logins.
// REQUIRES: logins outlives every session.
net::Session Sessions(const config::Config& conf, login::Context& logins);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_SESSION_H_
