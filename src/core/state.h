// The command state: the parser that turns a line into a command word and
// its arguments, the per-recipient output of one command, and its delivery
// to the players' mailboxes.
#ifndef TARNVEL_CORE_STATE_H_
#define TARNVEL_CORE_STATE_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/thing.h"
#include "log/log.h"

namespace tarnvel::core {

class PendingSave;

// Pending output of one command, per recipient. A recipient is any thing: a
// player with a mailbox gets its text itself, any other thing's text goes to
// the players in its Who.
struct Buffers {
  struct Entry {
    ThingPtr to;
    std::string text;
  };
  std::unordered_map<const Thing*, Entry> byThing;
};

// The state every command handler receives. A connection keeps one for its
// whole time in the world (so the history lasts as long as it); a timed event
// and every sub-command get one of their own, and a sub-command shares the
// output buffers of the command that started it.
struct state {
  ThingPtr actor;
  // Shared with the states of sub-commands; never null.
  std::shared_ptr<Buffers> buf = std::make_shared<Buffers>();
  // The command word, upper case.
  std::string cmd;
  // The raw text after the command word, case as typed, trimmed.
  std::string input;
  // The three most recent typed lines, most recent first.
  std::array<std::string, 3> history;
  // The words after the command word: upper case, stop words removed.
  std::vector<std::string> word;
  // Columns of the player's terminal, which its output is folded to (less
  // 2): set by the connection, 80 (what a terminal that reports nothing is
  // taken as) until then. Tables laid out for the player fit it.
  int width = 80;
  // Set by SAVE and QUIT while their write is in flight: the connection
  // waits on it before its next command, and a QUIT is over only when it
  // finishes (see core/pending_save.h). Left set for the caller to take.
  std::shared_ptr<PendingSave> pendingSave;

  // Runs one line typed by the player: history recall ("!", "!!", "!!!"),
  // echo, the command itself, history keeping. Returns the command word that
  // ran (empty for a blank line). Takes BWL for the command.
  // REQUIRES: BWL not held by the caller.
  std::string Parse(std::string_view line);

  // Runs a scripted command ("$POOF", "$QUIT") for the connection without
  // echo or history. Returns the command word. Takes BWL for the command.
  // REQUIRES: BWL not held by the caller.
  std::string Script(std::string_view text);

  // Locks BWL, runs parse, delivers with mailman and unlocks (also when the
  // handler throws). Returns cmd; a blank text returns empty text at once,
  // taking no lock. REQUIRES: BWL not held by the caller.
  std::string preParse(std::string_view text, bool scripting);

  // Splits text into cmd, input and word and runs the command's handler.
  // Answers "Eh?" to the actor for an unknown word, a line of stop words,
  // and a scripted ("$") word when scripting is not allowed. Delivers
  // nothing. REQUIRES: BWL held.
  void parse(std::string_view text, bool scripting);

  // Runs text as a further command of the same actor inside the running
  // command, sharing its buffers. REQUIRES: BWL held.
  void subparse(std::string_view text);

  // Runs text as a command of other inside the running command, sharing its
  // buffers. When this state's actor already had output, it also gets what
  // the sub-command told the actor's location, since mailman leaves it out
  // of that broadcast. REQUIRES: BWL held.
  void subparseFor(const ThingPtr& other, std::string_view text);

  // Starts a new line of output for to: a line feed, then the texts.
  template <typename... Texts>
  void Msg(const ThingPtr& to, const Texts&... texts) {
    std::string& b = bufferFor(to);
    b.push_back('\n');
    (b.append(std::string_view(texts)), ...);
  }

  // Continues to's output without a line feed; the first output for to
  // starts a new line, as Msg does.
  template <typename... Texts>
  void MsgAppend(const ThingPtr& to, const Texts&... texts) {
    auto it = buf->byThing.find(to.get());
    if (it == buf->byThing.end()) return Msg(to, texts...);
    (it->second.text.append(std::string_view(texts)), ...);
  }

  // Posts every buffer: a player's with priority to its mailbox, any other
  // recipient's without priority to each player in its Who that has no
  // buffer of its own in this command. Empties the buffers.
  // REQUIRES: BWL held.
  void mailman();

  // Writes a log line "[<actor UID>] <formatted text>".
  template <typename... Args>
  void Log(log::FormatAt<std::type_identity_t<Args>...> f,
           Args&&... args) const {
    logLine(fmt::format(f.format, std::forward<Args>(args)...), f.where);
  }

  // Sends player's status line (health) straight to its mailbox, without
  // priority and outside the buffers. REQUIRES: BWL held.
  void StatusUpdate(const ThingPtr& player);

 private:
  std::string& bufferFor(const ThingPtr& to);
  void logLine(std::string_view text, std::source_location where) const;
};

// A state for actor with empty buffers and an empty history.
state NewState(const ThingPtr& actor);

// Runs a scripted command (a timer's "$RESET", "$ACTION", ...) as actor in a
// fresh state, then delivers its output. Does not lock.
// REQUIRES: BWL held by the caller.
void Script(const ThingPtr& actor, std::string_view input);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_STATE_H_
