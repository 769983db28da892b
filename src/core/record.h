// Game objects as record jar records: Unmarshal builds a Thing from one
// record of a zone or player file, Marshal turns a Thing back into one.
//
// Both are called with BWL held (they read and change Things).
#ifndef TARNVEL_CORE_RECORD_H_
#define TARNVEL_CORE_RECORD_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/thing.h"
#include "recordjar/recordjar.h"

namespace tarnvel::core {

// Applies every field of r to t, a thing fresh from NewThing. The caller
// sets t.As[Zone] to the zone prefix ("ZONE:" while loading zones, absent
// for player files); it is prepended to every reference read and removed
// when Unmarshal is done. Field names are upper case, as recordjar::Read
// gives them; unknown fields are ignored. Invalid values are logged by the
// field decoders and replaced by their defaults; numbers outside the ranges
// of core/bounds.h are logged, naming file (the file r was read from, for
// the log only; may be empty), the record and the field, and clamped.
// Never fails.
void Unmarshal(Thing& t, const recordjar::Record& r,
               std::string_view file = {});

// Returns the record that Unmarshal reads back into an equivalent thing:
// names, description, messages, aliases and qualifiers, body and equipment
// slots, flags, vetoes, barrier, door, exits (the UIDs of their targets),
// event timings with the remaining time of due events, health, and the UIDs
// of the things directly in t's In and Out. Keys are written as they are
// displayed ("Name", "OnAction"). Changes nothing.
recordjar::Record Marshal(const Thing& t);

// The field order game-object records are written in (recordjar::Write's
// ordering): "Ref", "Zone", "Author", "Disabled", "Name", "Alias", ...,
// "Reset", "OnReset", 36 names. Built on first use from the key and event
// name tables.
const std::vector<std::string>& preferredOrdering();

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_RECORD_H_
