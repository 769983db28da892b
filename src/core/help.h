// The help topics HELP shows, as loaded from the data directory at start.
//
// Every operation here is called with BWL held.
#ifndef TARNVEL_CORE_HELP_H_
#define TARNVEL_CORE_HELP_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::core {

struct HelpTopic {
  // The topic's name, upper case: what HELP lists and what finds it.
  std::string name;
  // Further words that find it, upper case (the command words it covers).
  std::vector<std::string> aliases;
  // What HELP shows under the name, ready to send: colour sequences in
  // place, paragraphs on one line each for the client to fold.
  std::string text;
};

// Replaces every topic with topics. A word that names a topic finds it,
// even where another topic has the same word as an alias; a word that
// several topics share finds the first of them in name order (the loader
// warns of such clashes).
void SetHelpTopics(std::vector<HelpTopic> topics);

// Every topic, sorted by name.
const std::vector<HelpTopic>& HelpTopics();

// The topic whose name or one of whose aliases is word (upper case), or
// nullptr. The pointer is good until the next SetHelpTopics.
const HelpTopic* FindHelp(std::string_view word);

// The command words a player may see (commandNames) that find no topic, in
// the order of commandNames. REQUIRES: the commands are registered.
std::vector<std::string> CommandsWithoutHelp();

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_HELP_H_
