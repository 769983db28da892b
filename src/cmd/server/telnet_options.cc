#include "cmd/server/telnet_options.h"

#include <ctime>
#include <mutex>
#include <set>

#include "core/bwl.h"
#include "core/thing.h"
#include "mailbox/mailbox.h"
#include "telnet/mssp.h"
#include "telnet/telnet.h"

#ifndef TARNVEL_VERSION
#define TARNVEL_VERSION "unknown"
#endif

namespace tarnvel::server {

void ConfigureTelnet(const config::Config& conf) {
  telnet::MsspFacts facts;
  facts.name = conf.MSSP.Name;
  facts.contact = conf.MSSP.Contact;
  facts.website = conf.MSSP.Website;
  facts.language = conf.MSSP.Language;
  facts.location = conf.MSSP.Location;
  facts.version = TARNVEL_VERSION;
  facts.port = conf.Server.Port;
  facts.started = std::time(nullptr);
  {
    std::lock_guard world(core::BWL);
    // A location's reference starts with its zone's ("TOWN:GREEN").
    std::set<std::string> zones;
    for (const auto& [uid, location] : core::World) {
      const std::string& ref = location->As[core::AsKey::Ref];
      zones.insert(ref.substr(0, ref.find(':')));
    }
    facts.rooms = static_cast<std::int64_t>(core::World.size());
    facts.areas = static_cast<std::int64_t>(zones.size());
  }
  // Players online: every client with a mailbox, as the player limit
  // counts them; read when a client asks, on any connection's thread.
  telnet::Configure({.gmcp = conf.Telnet.GMCP,
                     .mssp = conf.Telnet.MSSP,
                     .charset = conf.Telnet.CHARSET,
                     .mccp2 = conf.Telnet.MCCP2},
                    [facts] {
                      telnet::MsspFacts now = facts;
                      now.players = static_cast<std::int64_t>(mailbox::Len());
                      return telnet::MsspFrame(telnet::MsspVariables(now));
                    });
}

}  // namespace tarnvel::server
