#include "world/check.h"

#include <unordered_set>
#include <vector>

#include "core/thing.h"
#include "log/log.h"
#include "world/world.h"

namespace tarnvel::world {
namespace {

using core::AsKey;
using core::ThingPtr;

// The locations reachable from the start locations through their exits.
std::unordered_set<const core::Thing*> reachable() {
  std::unordered_set<const core::Thing*> seen;
  std::vector<ThingPtr> work;
  for (const ThingPtr& start : core::WorldStart) {
    if (seen.insert(start.get()).second) work.push_back(start);
  }
  while (!work.empty()) {
    ThingPtr here = std::move(work.back());
    work.pop_back();
    for (core::RefKey d : core::Directions) {
      ThingPtr there = here->Ref[d];
      if (there && seen.insert(there.get()).second) work.push_back(there);
    }
  }
  return seen;
}

}  // namespace

int Check() {
  int warnings = 0;
  for (const LostExit& lost : LostExits()) {
    log::Warnf("check warning, exit to a ref no record has: {} {} -> {}",
               lost.from, core::DirToName.at(lost.direction), lost.target);
    ++warnings;
  }
  if (core::WorldStart.empty()) {
    log::Warnf("check warning, no start location");
    return warnings + 1;
  }
  const auto seen = reachable();
  for (const auto& [uid, location] : core::World) {
    if (seen.contains(location.get())) continue;
    log::Warnf("check warning, no start reaches location: {} ({})",
               location->As[AsKey::Ref], location->As[AsKey::Name]);
    ++warnings;
  }
  return warnings;
}

}  // namespace tarnvel::world
