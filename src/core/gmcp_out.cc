/*
 * Turns game state into GMCP messages and posts them to a player's mailbox. Each sender asks takes
 * first, so no JSON is built for a thing that is no player or a client without GMCP; then send
 * frames the object and addresses it by UID. A zone's name must be set before Room.Info is built,
 * or the area goes out empty.
 */
#include "core/gmcp_out.h"

#include <xxhash.h>

#include <map>
#include <nlohmann/json.hpp>

#include "gmcp/gmcp.h"
#include "mailbox/mailbox.h"

namespace tarnvel::core {

namespace {

// Guarded by BWL.
std::map<std::string, std::string, std::less<>>& zoneNames() {
  // Allocated once and never freed, so no destructor runs at exit.
  static auto* names = new std::map<std::string, std::string, std::less<>>;
  return *names;
}

// The short direction names client mappers use.
const std::map<RefKey, std::string_view> kExitNames = {
    {RefKey::North, "n"}, {RefKey::Northeast, "ne"},
    {RefKey::East, "e"},  {RefKey::Southeast, "se"},
    {RefKey::South, "s"}, {RefKey::Southwest, "sw"},
    {RefKey::West, "w"},  {RefKey::Northwest, "nw"},
    {RefKey::Up, "u"},    {RefKey::Down, "d"},
};

void send(const Thing& player, std::string_view name,
          const nlohmann::json& data) {
  mailbox::Send(player.UID(), true, gmcp::Frame(name, data));
}

bool takes(const Thing& player) {
  return player.HasFlag(IsKey::Player) && mailbox::TakesGmcp(player.UID());
}

// Text without its escape sequences (colours), for a client to show in a
// window of its own.
std::string withoutEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out.push_back(text[i]);
      continue;
    }
    // Steps past the '[' first, since it lies between '@' and '~' itself and would end the scan at
    // once. In "\x1b[33mhi" the scan stops on 'm', which the outer ++i drops, leaving "hi"; an
    // unfinished sequence swallows the rest of the text.
    if (i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && (text[i] < '@' || text[i] > '~')) ++i;
    }
  }
  return out;
}

}  // namespace

std::int64_t RoomNumber(const Thing& location) {
  // The zone's reference and the location's, as in "TEST:HALL".
  const std::string& key = location.As[AsKey::Ref];
  // Within what every JSON reader takes as an integer, and never negative.
  return static_cast<std::int64_t>(XXH3_64bits(key.data(), key.size()) &
                                   0x7fffffff);
}

void SetZoneName(const std::string& prefix, const std::string& name) {
  zoneNames()[prefix] = name;
}

void SendCharName(const Thing& player) {
  if (!takes(player)) return;
  send(player, "Char.Name",
       {{"name", player.As[AsKey::Name]},
        {"fullname", player.As[AsKey::UTheName]}});
}

void SendCharVitals(const Thing& player) {
  if (!takes(player)) return;
  send(player, "Char.Vitals",
       {{"hp", player.Int[IntKey::HealthCurrent]},
        {"maxhp", player.Int[IntKey::HealthMaximum]}});
}

void SendRoomInfo(const Thing& player) {
  if (!takes(player)) return;
  ThingPtr here = player.Ref[RefKey::Where];
  if (!here) return;
  // An object from the start, so that a room without exits sends {} and not null.
  nlohmann::json exits = nlohmann::json::object();
  for (RefKey d : Directions) {
    // An exit whose direction is not in kExitNames makes at throw, so a new direction needs a
    // short name there.
    if (ThingPtr to = here->Ref[d]) exits[kExitNames.at(d)] = RoomNumber(*to);
  }
  const std::string& ref = here->As[AsKey::Ref];
  // "TEST:HALL" has its colon at 4, so the key is the first five characters, "TEST:". Without a
  // colon npos + 1 wraps to 0 and the key is empty.
  auto zone = zoneNames().find(ref.substr(0, ref.find(':') + 1));
  send(player, "Room.Info",
       {{"num", RoomNumber(*here)},
        {"name", here->As[AsKey::Name]},
        {"area", zone == zoneNames().end() ? std::string() : zone->second},
        {"exits", std::move(exits)}});
}

void SendChannelText(const Thing& to, std::string_view channel,
                     const Thing& talker, std::string_view text) {
  if (!takes(to)) return;
  send(to, "Comm.Channel.Text",
       {{"channel", channel},
        {"talker", talker.As[AsKey::Name]},
        {"text", withoutEscapes(text)}});
}

}  // namespace tarnvel::core
