// The colours that open the messages commands send, so that a player can
// tell at a glance a refusal from a done deed from a notice of the world.
#ifndef TARNVEL_CORE_MESSAGE_COLOR_H_
#define TARNVEL_CORE_MESSAGE_COLOR_H_

#include <string_view>

namespace tarnvel::core {

// Red: the command was refused or could not be done.
inline constexpr std::string_view kRefuse = "\x1b[31m";
// Green: what the actor did, told to the actor.
inline constexpr std::string_view kDone = "\x1b[32m";
// Yellow: what others do or what happens, and prompts to say more.
inline constexpr std::string_view kNotice = "\x1b[33m";
// Cyan: the title of a location and its exits.
inline constexpr std::string_view kTitle = "\x1b[36m";
// Magenta: the echo of what the player typed.
inline constexpr std::string_view kEcho = "\x1b[35m";
// Back to the terminal's own colour within a message.
inline constexpr std::string_view kReset = "\x1b[0m";

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_MESSAGE_COLOR_H_
