/*
 * Ties command words to the functions that run them, and event kinds to the scripted words their
 * timers run. RegisterCommandHandlers flattens the table into a lookup map and a list of words to
 * show, so handlerFor finds nothing until it has run. The same call installs the callback through
 * which a fired timer reaches Script.
 */
#include "core/command.h"

#include <algorithm>

#include "core/event.h"
#include "log/log.h"

namespace tarnvel::core {

// std::less<> lets handlerFor search with a string_view without first building a std::string.
std::map<std::string, Handler, std::less<>> commandHandlers;
std::vector<std::string> commandNames;

// Each value is also a word of commandTable. A new EventKey needs an entry here before its timer
// can fire, because the runner uses at(), which throws when the key is absent.
const std::map<EventKey, std::string_view> eventCommands = {
    {EventKey::Action, "$ACTION"}, {EventKey::Cleanup, "$CLEANUP"},
    {EventKey::Combat, "$COMBAT"}, {EventKey::Health, "$HEALTH"},
    {EventKey::Reset, "$RESET"},   {EventKey::Trigger, "$TRIGGER"},
};

namespace {

// The empty word: a line of only stop words never gets here, but a command
// of nothing is answered by doing nothing.
void nothing(state&) {}

}  // namespace

// clang-format off
const std::vector<CommandRow>& commandTable() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The words are views of string literals and need no owner.
  static const std::vector<CommandRow> table = {
      {"",          nothing, {""}},
      {"Look",      Look,    {"L", "LOOK"}},
      {"Move",      Move,    {"N", "NORTH", "NE", "NORTHEAST", "E", "EAST",
                              "SE", "SOUTHEAST", "S", "SOUTH", "SW",
                              "SOUTHWEST", "W", "WEST", "NW", "NORTHWEST",
                              "U", "UP", "D", "DOWN"}},
      {"Examine",   Examine, {"EXAM", "EXAMINE"}},
      {"Inventory", Inventory, {"INV", "INVENTORY"}},
      {"Teleport",  Teleport, {"#TELEPORT", "#GOTO"}},
      {"Poof",      Poof,    {"$POOF"}},
      {"Takeover",  Takeover, {"$TAKEOVER"}},
      {"Drop",      Drop,    {"DROP"}},
      {"Get",       Get,     {"GET"}},
      {"Take",      Take,    {"TAKE"}},
      {"Put",       Put,     {"PUT"}},
      {"Read",      Read,    {"READ"}},
      {"Open",      Open,    {"OPEN"}},
      {"Close",     Close,   {"CLOSE"}},
      {"Junk",      Junk,    {"JUNK"}},
      {"Remove",    Remove,  {"REMOVE"}},
      {"Hold",      Hold,    {"HOLD"}},
      {"Wear",      Wear,    {"WEAR"}},
      {"Wield",     Wield,   {"WIELD"}},
      {"Say",       Say,     {"\"", "SAY"}},
      {"Shout",     Shout,   {"SHOUT"}},
      {"Sneeze",    Sneeze,  {"SNEEZE"}},
      {"Tell",      Tell,    {"TELL", "TALK"}},
      {"Whisper",   Whisper, {"WHISPER"}},
      {"Who",       Who,     {"/WHO"}},
      {"WhoAmI",    WhoAmI,  {"/WHOAMI"}},
      {"WhoList",   WhoList, {"WHO"}},
      {"Page",      Page,    {"PAGE"}},
      {"Reply",     Reply,   {"REPLY"}},
      {"Away",      Away,    {"AWAY"}},
      {"Emote",     Emote,   {":", "EMOTE"}},
      {"Act",       Act,     {"$ACT"}},
      {"Action",    Action,  {"$ACTION"}},
      {"Reset",     Reset,   {"$RESET"}},
      {"Cleanup",   Cleanup, {"$CLEANUP"}},
      {"Trigger",   Trigger, {"$TRIGGER"}},
      {"Attack",    Attack,  {"HIT", "ATTACK", "KILL"}},
      {"Combat",    Combat,  {"$COMBAT"}},
      {"Health",    Health,  {"$HEALTH"}},
      {"Quit",      Quit,    {"QUIT", "$QUIT"}},
      {"Save",      Save,    {"SAVE"}},
      {"Commands",  Commands, {"COMMANDS"}},
      {"Version",   Version, {"VERSION"}},
      {"Help",      Help,    {"HELP"}},
      {"History",   History, {"/HISTORY", "/!"}},
      {"Dump",      Dump,    {"#DUMP", "#LDUMP"}},
      {"Debug",     Debug,   {"#DEBUG"}},
  };
  return table;
}
// clang-format on

int RegisterCommandHandlers() {
  // Both are emptied first: on a second call emplace would keep the old entries and push_back
  // would list the words twice.
  commandHandlers.clear();
  commandNames.clear();
  for (const auto& row : commandTable()) {
    if (row.handler == nullptr) continue;
    // emplace keeps an entry that is already there, so a word listed in two rows would run the
    // handler of the earlier row.
    for (auto w : row.words) commandHandlers.emplace(w, row.handler);
  }
  for (const auto& [w, handler] : commandHandlers) {
    // Words with other prefixes stay visible: "#DUMP", "/WHO" and ":" are all listed.
    if (!w.empty() && !w.starts_with('$')) commandNames.push_back(w);
  }
  std::ranges::sort(commandNames);
  SetEventRunner([](const ThingPtr& actor, EventKey e) {
    Script(actor, eventCommands.at(e));
  });
  // Counts words, not rows: the Quit row alone adds two, and the empty word counts as well.
  int n = static_cast<int>(commandHandlers.size());
  log::Printf("Registered {} command handlers", n);
  return n;
}

// The match is exact and case-sensitive: "LOOK" finds Look, while "look" gives nullptr.
Handler handlerFor(std::string_view word) {
  auto it = commandHandlers.find(word);
  return it == commandHandlers.end() ? nullptr : it->second;
}

}  // namespace tarnvel::core
