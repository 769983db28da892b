// MSSP (telnet option 70): what MUD listing sites read of a server.
#ifndef TARNVEL_TELNET_MSSP_H_
#define TARNVEL_TELNET_MSSP_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tarnvel::telnet {

struct MsspVariable {
  std::string name;
  std::string value;
};

// IAC SB MSSP, then MSSP_VAR (1) name MSSP_VAL (2) value for each variable,
// IAC SE. The bytes that would end or split the subnegotiation (NUL, 1, 2
// and 255) are left out of names and values.
std::string MsspFrame(const std::vector<MsspVariable>& vars);

// What the server tells of itself. The texts come from the MSSP.* settings
// and may be empty.
struct MsspFacts {
  std::string name;
  std::string contact;
  std::string website;
  std::string language;
  std::string location;
  std::string version;
  std::string port;
  std::int64_t players = 0;
  std::time_t started = 0;
  std::int64_t areas = 0;
  std::int64_t rooms = 0;
};

// The variables listing sites look for, in this order: NAME, PLAYERS,
// UPTIME (the start as Unix time), CODEBASE, CONTACT, PORT, WEBSITE,
// LANGUAGE, LOCATION, CREATED (the year the game was made), CRAWL DELAY
// (-1: the site's own), AREAS and ROOMS.
std::vector<MsspVariable> MsspVariables(const MsspFacts& facts);

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_MSSP_H_
