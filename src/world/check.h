// The builder's checker: what loading a world passes over in silence.
#ifndef TARNVEL_WORLD_CHECK_H_
#define TARNVEL_WORLD_CHECK_H_

#include "world/finding.h"

namespace tarnvel::world {

// Loads the world as Load does, and its help as LoadHelp does, and reports
// what is wrong with them, one finding per fault, in file order and within a
// file in record order: every warning of the load (unreadable files,
// missing headers, references to nothing, value warnings of the decoders),
// which it takes instead of logging; disabled zones; records without a Ref
// or sharing one; unknown fields, and fields that mean nothing where they
// are; exits to nowhere, locations no start reaches, no start at all; doors
// without another side; things that never come into play; creatures that
// cannot be fought in a zone with combat; commands without a help topic.
// Exits without a way back are notes: one-way exits are allowed. The world
// and the help stay loaded. Without any zone file the one finding is the
// error of Load.
// REQUIRES: BWL held; the commands registered; World and WorldStart empty.
Findings Check();

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_CHECK_H_
