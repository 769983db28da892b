// Thing, the one generic record of every game object, its life cycle, and
// the global tables of the world.
//
// Every operation here is called with BWL (core/bwl.h) held, except
// ThingCount, EventCount and the UID generator inside NewThing, which are
// safe from any thread.
#ifndef TARNVEL_CORE_THING_H_
#define TARNVEL_CORE_THING_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/attrs.h"
#include "core/types.h"

namespace tarnvel::core {

struct Thing;
using ThingPtr = std::shared_ptr<Thing>;

// Things by UID. The map owns its things. Ordered by the byte order of the
// UIDs, which is also the order Sort returns.
using Things = std::map<std::string, ThingPtr, std::less<>>;

// A pending timer of one event kind; defined by core/event.cc.
struct Timer;
using Events = std::map<EventKey, std::shared_ptr<Timer>>;

// Every object of the game: location, item, container, door, creature,
// player or corpse. What a thing is follows only from its keys and flags.
//
// A Thing is always owned through a ThingPtr made by NewThing or Copy; its
// operations rely on shared_from_this.
struct Thing : std::enable_shared_from_this<Thing> {
  // Destroys what only this thing owns without recursion, however deep it
  // nests.
  ~Thing();

  Attrs<AsKey, std::string> As;
  Attrs<AnyKey, std::vector<std::string>> Any;
  Attrs<IntKey, int64_t> Int;
  Refs<RefKey, Thing> Ref;
  Things In;
  Things Out;
  Things Who;
  IsKey Is = IsKey::None;
  Events Event;

  // Links this freshly loaded thing and, recursively, everything in its In
  // and Out: door second sides, exits (As _North.. into Ref North.. through
  // World), load-time _Holding/_Wearing/_Wielding references into UIDs,
  // Ref[Origin], the Reset of things loaded out of play with a remaining
  // time; ends with Init. parent is null for a location or a player. Called
  // once per loaded tree.
  void InitOnce(const ThingPtr& parent);

  // Derives the Holding/Wearing/Wielding flags of the things in In from the
  // load-time lists, consuming Any[Body] slots, and starts the Action event
  // (when ActionAfter+ActionJitter > 0) and, for a hurt NPC, Health.
  void Init();

  // Returns an independent copy with a new UID and that UID in place of this
  // thing's in Any[Alias]. Pending events of this thing are suspended and
  // rescheduled on both, so both resume with the same remaining time. With
  // deep set, the contents of In and Out are copied too. Who and Event of
  // the copy start empty.
  ThingPtr Copy(bool deep);

  // Returns what a player taking this thing gets: the thing itself when it
  // is not Spawnable; otherwise a non-spawnable copy carrying away the
  // non-spawnable contents and copies of the spawnable ones, while this
  // thing goes into the Out of its Ref[Where] and its Reset is scheduled.
  // REQUIRES: the caller has already removed this thing from its holder's In.
  ThingPtr Spawn();

  // Takes this thing and its contents out of play: a thing with an Origin
  // or a Spawnable one waits in an Out for its Reset; any other is freed.
  void Junk();

  // Destroys this thing and everything in its In and Out: all events are
  // cancelled, every map emptied, Is set to exactly Freed. The players in
  // Who are not freed. Storage stays until the last owner lets go. Does not
  // remove the thing from other things' collections. Does nothing on a
  // thing already freed.
  void Free();

  // Timed events (core/event.cc).

  // Starts (or restarts) the timer of event e: with the remaining time DueIn
  // when that is positive, else After plus a random jitter in [0, Jitter).
  // Logs "schedule" or "re-schedule". A thing whose After, Jitter and DueIn
  // of e are all 0 gets no timer.
  void Schedule(EventKey e);
  // The work of Schedule without the log; returns true when a timer started.
  bool schedule(EventKey e);
  // Stops the pending timer of e and keeps its remaining time in DueIn.
  // Logs "suspend" when a timer was stopped before firing.
  void Suspend(EventKey e);
  // The work of Suspend without the log; returns true when the timer had
  // not fired yet.
  bool suspend(EventKey e);
  // Stops the pending timer of e and forgets any remaining time. Logs
  // "cancel" when a timer was stopped before firing.
  void Cancel(EventKey e);
  // The work of Cancel without the log.
  bool cancel(EventKey e);
  // Writes one event line ("Event %s: %s, for: %s (%s), at: %s, in: %s")
  // when cfg.debugEvents is set.
  void logEvent(std::string_view action, EventKey e);

  // Shorthands for the flag set.
  bool HasFlag(IsKey flags) const { return core::Has(Is, flags); }
  void SetFlag(IsKey flags) { Is |= flags; }
  void ClearFlag(IsKey flags) { Is &= ~flags; }
  // Returns As[UID].
  const std::string& UID() const { return As[AsKey::UID]; }
};

// Returns a fresh thing with empty maps, Is 0, the next UID ("#UID-0",
// "#UID-1F", ...) in As[UID] and as its only alias. Counts one live thing.
// Safe to call without BWL.
ThingPtr NewThing();

// Returns the things ordered by UID in ascending byte order ("#UID-10"
// before "#UID-9"); an empty map gives an empty list.
std::vector<ThingPtr> Sort(const Things& things);

// Returns the names of the flags set in is, highest bit first, joined by
// "|" ("Open|Container"); "" for no flag. Bits 16-31 are ignored.
std::string setNames(IsKey is);

// Returns the thing under uid, or nullptr when there is none.
ThingPtr Find(const Things& things, std::string_view uid);

// Lists t in things under its UID.
void Add(Things& things, const ThingPtr& t);

// Returns true when holder is thing itself or lies in thing's In or Out
// within kMaxNesting levels (core/nesting.h), so that listing thing inside
// holder would make it contain itself (and a deep Copy of it would never
// end). Loaders check it before linking, and LimitNesting catches a loop
// longer than that afterwards. Walks without recursion, each thing once.
bool WouldContainItself(const ThingPtr& thing, const Thing* holder);

// Live things (+1 per NewThing, -1 per Free) and pending timers. Safe from
// any thread.
int64_t ThingCount();
int64_t EventCount();

// The game core's own settings, filled once by start-up from the server's
// configuration before anything else of the core runs.
struct Settings {
  // A location whose Who holds this many players or more is crowded.
  int64_t crowdSize = 11;
  // Log the making, freeing and finalizing of every thing.
  bool debugThings = false;
  // Log event scheduling and delivery.
  bool debugEvents = false;
  // The players directory: the data directory joined with "players".
  std::string playerPath;
};

// The core's settings. Written only by Config.
extern Settings cfg;

// Fills cfg. Called once at start-up, before any thread uses the core.
void Config(const Settings& settings);

// Returns true when location's Who holds cfg.crowdSize players or more.
bool Crowded(const Thing& location);

// The world, filled by zone loading: every location by UID, the locations
// where players may start in loading order, and the players in the world.
extern Things World;
extern std::vector<ThingPtr> WorldStart;
extern Things Players;

// Command words of the exits ("N", "NORTH", ... "D", "DOWN") to exit keys.
extern const std::map<std::string, RefKey, std::less<>> NameToDir;
// Exit keys to their lower-case names for messages ("north").
extern const std::map<RefKey, std::string_view> DirToName;
// Exit keys (North..Down) to the load-time As key of the same exit (North_).
extern const std::map<RefKey, AsKey> DirRefToAs;
// Exit keys to the opposite exit.
extern const std::map<RefKey, RefKey> ReverseDir;
// The exit keys North..Down in order.
extern const std::array<RefKey, 10> Directions;

// Words the parser and the matcher ignore ("A", "THE", "INTO", ...).
extern const std::set<std::string, std::less<>> stopWords;

// Branches of the administrator's tree dump.
struct TreeBranches {
  std::string_view item;          // prefix of an entry
  std::string_view continuation;  // prefix of the lines below it
};
// tree[0] for an entry that is not the last of its level ("|- ", "|  "),
// tree[1] for the last one ("`- ", "   ").
extern const std::array<TreeBranches, 2> tree;

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_THING_H_
