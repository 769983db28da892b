// The texts of the commands by which players find and reach each other
// (WHO, PAGE, REPLY, AWAY, EMOTE) and of HELP, in one place so that they
// read as one voice. Each message opens with the colour its kind takes
// (core/message_color.h) where it is sent.
#ifndef TARNVEL_CORE_PLAYER_TEXTS_H_
#define TARNVEL_CORE_PLAYER_TEXTS_H_

#include <string_view>

namespace tarnvel::core::texts {

// WHO: a heading, one line per player, then the count.
inline constexpr std::string_view kWhoHeading = "Players in the game:";
inline constexpr std::string_view kWhoIdle = "idle ";
inline constexpr std::string_view kWhoAway = "away";
inline constexpr std::string_view kWhoNoteOpen = ": ";
inline constexpr std::string_view kWhoDetailSeparator = ", ";
inline constexpr std::string_view kWhoOnePlayer = "1 player in the game.";
inline constexpr std::string_view kWhoPlayersAfterCount =
    " players in the game.";

// PAGE and REPLY.
inline constexpr std::string_view kPageWhom = "Who did you want to page?";
inline constexpr std::string_view kPageWhat = "What did you want to tell ";
inline constexpr std::string_view kPageSelf = "Talking to yourself again?";
inline constexpr std::string_view kNoOneCalled = "There is no one called '";
inline constexpr std::string_view kNoOneCalledEnd = "' in the game.";
inline constexpr std::string_view kYouPage = "You page ";
inline constexpr std::string_view kPagesYou = " pages you: ";
inline constexpr std::string_view kIsAway = " is away";
inline constexpr std::string_view kReplyWhat = "What did you want to reply?";
inline constexpr std::string_view kNoOneToReply = "No one has paged you.";
inline constexpr std::string_view kPagerGone = " is no longer in the game.";

// AWAY, and the first command after it.
inline constexpr std::string_view kYouAreAway = "You are away";
inline constexpr std::string_view kBackFromAway = "You are no longer away.";

// EMOTE.
inline constexpr std::string_view kEmoteWhat = "What did you want to do?";
inline constexpr std::string_view kEmoteCrowded =
    "It's too crowded for you to be seen.";

// HELP.
inline constexpr std::string_view kHelpTopics = "Help is available on:";
inline constexpr std::string_view kHelpHowTo =
    "Type HELP and a topic, such as HELP NEWBIE.";
inline constexpr std::string_view kHelpNone = "There is no help available.";
inline constexpr std::string_view kNoHelpOn = "There is no help on '";
inline constexpr std::string_view kNoHelpOnEnd = "'. Try HELP for a list.";

// Shared pieces: the end of a sentence, the colon before a quoted message.
inline constexpr std::string_view kStop = ".";
inline constexpr std::string_view kAsk = "?";
inline constexpr std::string_view kSaid = ": ";

}  // namespace tarnvel::core::texts

#endif  // TARNVEL_CORE_PLAYER_TEXTS_H_
