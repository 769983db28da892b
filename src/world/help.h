// Loading the help topics of the data directory.
#ifndef TARNVEL_WORLD_HELP_H_
#define TARNVEL_WORLD_HELP_H_

#include <string>

namespace tarnvel::world {

// Reads every help file matching cfg.helpPath ("*.trj" in the data
// directory's help folder) in ascending name order and hands the topics to
// core::SetHelpTopics. Each record of a file is one topic: its Topic field
// names it, Aliases lists further words that find it, and its free text is
// what HELP shows, with colour tags and paragraphs joined for the client
// to fold. Logs "load warning, ..." (counted by log::Warnings) for a file
// that cannot be read, a record without a topic or without text, a topic
// named twice and a word that an earlier topic already takes, and skips
// what it warns of. Finding no help file at all is logged without a
// warning: a world may come without help. Returns the number of topics.
// REQUIRES: BWL held.
int LoadHelp();

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_HELP_H_
