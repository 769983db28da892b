// How far sound carries: the rings of locations around a location, by the
// number of exits between them.
#ifndef TARNVEL_CORE_RADIUS_H_
#define TARNVEL_CORE_RADIUS_H_

#include <vector>

#include "core/thing.h"

namespace tarnvel::core {

// Returns size + 1 rings: ring 0 holds start alone, ring r every location
// whose shortest way from start takes r exits. Exits are followed whatever
// stands in them (closed doors and barriers do not stop sound); a location
// is listed in one ring only, and the order inside a ring means nothing.
// A ring can be empty. REQUIRES: BWL held; start not null.
std::vector<std::vector<ThingPtr>> radius(int size, const ThingPtr& start);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_RADIUS_H_
