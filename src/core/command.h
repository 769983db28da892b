// The command table: every command word and the handler it runs.
//
// A handler is a plain function over the command state. To add one, define
// it in a file of its own (cmd_<topic>.cc) under the name declared below and
// put that name in place of nullptr in its line of the table in command.cc.
// Words whose handler is still nullptr are not registered and answer "Eh?".
#ifndef TARNVEL_CORE_COMMAND_H_
#define TARNVEL_CORE_COMMAND_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "core/types.h"

namespace tarnvel::core {

using Handler = void (*)(state&);

// One line of the command table: the handler's name (for reading), the
// handler (nullptr until it is written) and the words that run it.
struct CommandRow {
  std::string_view name;
  Handler handler;
  std::vector<std::string_view> words;
};

// Every line of the command table, registered or not.
const std::vector<CommandRow>& commandTable();

// Command word -> handler; filled by RegisterCommandHandlers.
// REQUIRES: BWL held for every use.
extern std::map<std::string, Handler, std::less<>> commandHandlers;

// The words a player may see (no empty word, no "$" word), sorted
// ascending; filled by RegisterCommandHandlers.
extern std::vector<std::string> commandNames;

// The scripted command each event kind runs when its timer fires.
extern const std::map<EventKey, std::string_view> eventCommands;

// Builds commandHandlers and commandNames from the words of the table that
// have a handler, installs the runner that turns a fired timer into its
// scripted command (Script with eventCommands), logs "Registered %d command
// handlers" and returns that number. Each call rebuilds the tables (tests
// call it again). REQUIRES: BWL held.
int RegisterCommandHandlers();

// The handler registered for word, or nullptr. REQUIRES: BWL held.
Handler handlerFor(std::string_view word);

// Handlers of the table, one per line of it. A handler reads the state's
// actor, cmd, input and word, changes the world and produces output with
// Msg and MsgAppend.
void Look(state& s);
void Move(state& s);
void Examine(state& s);
void Inventory(state& s);
void Teleport(state& s);
void Poof(state& s);
void Takeover(state& s);
void Drop(state& s);
void Get(state& s);
void Take(state& s);
void Put(state& s);
void Read(state& s);
void Open(state& s);
void Close(state& s);
void Junk(state& s);
void Remove(state& s);
void Hold(state& s);
void Wear(state& s);
void Wield(state& s);
void Say(state& s);
void Shout(state& s);
void Sneeze(state& s);
void Tell(state& s);
void Whisper(state& s);
void Who(state& s);
void WhoAmI(state& s);
void WhoList(state& s);
void Page(state& s);
void Reply(state& s);
void Away(state& s);
void Emote(state& s);
void Act(state& s);
void Action(state& s);
void Reset(state& s);
void Cleanup(state& s);
void Trigger(state& s);
void Attack(state& s);
void Combat(state& s);
void Health(state& s);
void Quit(state& s);
void Save(state& s);
void Commands(state& s);
void Version(state& s);
void Help(state& s);
void History(state& s);
void Dump(state& s);
void Debug(state& s);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_COMMAND_H_
