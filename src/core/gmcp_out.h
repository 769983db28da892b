// The GMCP messages of the game: what a client's gauges, chat windows and
// maps show, sent beside the text to players whose clients take GMCP.
#ifndef TARNVEL_CORE_GMCP_OUT_H_
#define TARNVEL_CORE_GMCP_OUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/thing.h"

namespace tarnvel::core {

// Each Send builds its message only when the player's client takes GMCP
// (mailbox::TakesGmcp) and posts it to the player's mailbox as a priority
// message, so it never waits and never hides a repeated line from the
// repeat filter. The client's writer sends it only where the client asked
// for the package. REQUIRES: BWL held.

// Char.Name {"name", "fullname"}: on entering the world.
void SendCharName(const Thing& player);
// Char.Vitals {"hp", "maxhp"}: whenever the status line changes.
void SendCharVitals(const Thing& player);
// Room.Info {"num", "name", "area", "exits": {dir: num}}: on entering the
// world and after every move or teleport.
void SendRoomInfo(const Thing& player);
// Comm.Channel.Text {"channel", "talker", "text"}: to a player who hears
// talker on channel ("say", "shout", "tell", "whisper"). The text loses its
// colour codes.
void SendChannelText(const Thing& to, std::string_view channel,
                     const Thing& talker, std::string_view text);

// A location's number in Room.Info: the same for the same location of the
// same zone at every start, as client maps need.
std::int64_t RoomNumber(const Thing& location);

// Names a zone (by the prefix of its locations' references, "TEST:") for
// Room.Info's area. Called by the world loader.
void SetZoneName(const std::string& prefix, const std::string& name);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_GMCP_OUT_H_
