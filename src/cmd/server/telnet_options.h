// The telnet options of today's MUD clients, as the settings have them.
#ifndef TARNVEL_CMD_SERVER_TELNET_OPTIONS_H_
#define TARNVEL_CMD_SERVER_TELNET_OPTIONS_H_

#include "config/config.h"

namespace tarnvel::server {

// Switches GMCP, MSSP and CHARSET as Telnet.* says and gives MSSP what it
// tells listing sites: the MSSP.* texts, the port, the start time, the
// players online and the world's zones and locations, counted now.
// REQUIRES: the world is loaded; no connection is served yet.
void ConfigureTelnet(const config::Config& conf);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_TELNET_OPTIONS_H_
