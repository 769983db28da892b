// How deep things may lie inside things, and the check that keeps trees
// loaded from files within that depth and free of loops.
//
// Copying, saving, dumping and junking a tree of things walk it one level
// per call, so a file that nests containers tens of thousands deep would
// overflow the stack. The loaders of zones and player files therefore cut
// such trees down before anything walks them.
#ifndef TARNVEL_CORE_NESTING_H_
#define TARNVEL_CORE_NESTING_H_

#include <functional>
#include <vector>

#include "core/thing.h"

namespace tarnvel::core {

// The most levels a tree of things may have, its top (a location, a player)
// counted as the first: far beyond any world or bag of bags built by hand,
// far below the depth at which a walk of the tree exhausts a stack.
inline constexpr int kMaxNesting = 256;

// Why LimitNesting undid a link.
enum class NestingFault {
  kLoop,     // the thing lies, through its own contents, above its holder
  kTooDeep,  // the tree below the holder would have more than kMaxNesting
             // levels
};

// Called for each link LimitNesting undoes: thing was listed in holder's In
// or Out and no longer is.
using NestingRefused = std::function<void(
    const ThingPtr& holder, const ThingPtr& thing, NestingFault fault)>;

// Walks the trees below things (their In and Out) without recursion and
// undoes every link that closes a loop, then every link that leads below
// kMaxNesting levels of a tree whose top is one of things that no other of
// them holds, so that each tree keeps its upper part. Calls refused for
// each link undone. Afterwards no tree below any of things has a loop, and
// none below a top has more than kMaxNesting levels. Takes time in
// proportion to the things and links reached.
void LimitNesting(const std::vector<ThingPtr>& things,
                  const NestingRefused& refused);

// Returns the levels of the tree below thing, thing counted as the first.
// Walks without recursion.
int Levels(const Thing& thing);

// Returns the levels from the top of the tree that holder lies in down to
// holder, both counted. A player or a location is a top, as is a thing in
// no holder: the tops of the trees that files hold.
int LevelsAbove(const Thing& holder);

// Returns whether thing, with everything inside it, can be listed inside
// holder without the tree growing beyond kMaxNesting levels, so that in
// play no tree grows deeper than a file may hold.
bool FitsInside(const Thing& thing, const Thing& holder);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_NESTING_H_
