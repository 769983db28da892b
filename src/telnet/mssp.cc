/*
 * Turns the server's facts into an ordered list of names and values, and packs such a list into
 * one MSSP subnegotiation.
 */
#include "telnet/mssp.h"

#include "telnet/telnet.h"

namespace tarnvel::telnet {

namespace {

constexpr char kVar = 1;
constexpr char kVal = 2;
constexpr std::string_view kCreated = "2026";

void appendClean(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == 0 || c == kVar || c == kVal || c == '\xff') continue;
    out.push_back(c);
  }
}

}  // namespace

std::string MsspFrame(const std::vector<MsspVariable>& vars) {
  std::string body;
  for (const auto& v : vars) {
    // The markers are pushed directly because appendClean would drop them.
    body.push_back(kVar);
    appendClean(body, v.name);
    body.push_back(kVal);
    // An empty value adds nothing after its kVal, so the name is still sent.
    appendClean(body, v.value);
  }
  return SubnegotiationBytes(tel::kMSSP, body);
}

std::vector<MsspVariable> MsspVariables(const MsspFacts& f) {
  // The order of this list is the order on the wire, since MsspFrame neither sorts nor skips
  // entries.
  return {
      {"NAME", f.name},
      {"PLAYERS", std::to_string(f.players)},
      {"UPTIME", std::to_string(static_cast<std::int64_t>(f.started))},
      {"CODEBASE", "Tarnvel " + f.version},
      {"CONTACT", f.contact},
      {"PORT", f.port},
      {"WEBSITE", f.website},
      {"LANGUAGE", f.language},
      {"LOCATION", f.location},
      {"CREATED", std::string(kCreated)},
      {"CRAWL DELAY", "-1"},
      {"AREAS", std::to_string(f.areas)},
      {"ROOMS", std::to_string(f.rooms)},
  };
}

}  // namespace tarnvel::telnet
