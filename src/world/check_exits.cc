// The checker's pass over the exits of the world: where they lead, what the
// starts reach, and which have a way back.
#include <string>
#include <unordered_set>
#include <vector>

#include "core/thing.h"
#include "world/check_passes.h"

namespace tarnvel::world {
namespace {

using core::AsKey;
using core::RefKey;
using core::ThingPtr;

std::string direction(RefKey d) { return std::string(core::DirToName.at(d)); }

// Why an exit to target leads nowhere.
std::string whyLost(const CheckInput& in, const std::string& target) {
  const CheckInput::Located where = in.Locate(target);
  if (!where.zone) {
    const size_t colon = target.find(':');
    const std::string zone = target.substr(0, colon);
    for (const ZoneSeen& z : in.Zones()) {
      if (CheckInput::ZoneRef(z) == zone)
        return "whose zone " + zone + " is not loaded";
    }
    return "and no zone has the Ref " + zone;
  }
  // A record the loader kept under that Ref would be in the world if it
  // were a location.
  if (CheckInput::Record(*where.zone, where.ref))
    return "which is not a location: it has no Exits";
  return "which no record of zone " + CheckInput::ZoneRef(*where.zone) + " has";
}

void lostExits(const CheckInput& in, Findings& found) {
  for (const LostExit& lost : LostExits()) {
    found.push_back(in.About(lost.from, Severity::kWarning,
                             "exit " + direction(lost.direction) +
                                 " leads to " +
                                 in.Shown(lost.from, lost.target) + ", " +
                                 whyLost(in, lost.target)));
  }
}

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
    for (RefKey d : core::Directions) {
      ThingPtr there = here->Ref[d];
      if (there && seen.insert(there.get()).second) work.push_back(there);
    }
  }
  return seen;
}

void unreached(const CheckInput& in, Findings& found) {
  if (core::WorldStart.empty()) {
    found.push_back(Finding{{},
                            {},
                            Severity::kWarning,
                            "no location is a start (Start:), so players "
                            "have nowhere to arrive"});
    return;
  }
  const auto seen = reachable();
  for (const auto& [uid, location] : core::World) {
    if (seen.contains(location.get())) continue;
    found.push_back(
        in.About(location->As[AsKey::Ref], Severity::kWarning,
                 "no start location reaches this location through exits"));
  }
}

// One-way exits are allowed, but are more often a slip than a plan.
void noWayBack(const CheckInput& in, Findings& found) {
  for (const auto& [uid, here] : core::World) {
    const std::string& from = here->As[AsKey::Ref];
    for (RefKey d : core::Directions) {
      const ThingPtr there = here->Ref[d];
      if (!there) continue;
      const RefKey back = core::ReverseDir.at(d);
      const ThingPtr returns = there->Ref[back];
      if (returns == here) continue;
      const std::string to = in.Shown(from, there->As[AsKey::Ref]);
      std::string why = returns
                            ? to + "'s exit " + direction(back) + " leads to " +
                                  in.Shown(from, returns->As[AsKey::Ref])
                            : to + " has no exit " + direction(back);
      found.push_back(in.About(
          from, Severity::kNote,
          "exit " + direction(d) + " to " + to + " has no way back: " + why));
    }
  }
}

}  // namespace

void CheckExits(const CheckInput& in, Findings& found) {
  lostExits(in, found);
  unreached(in, found);
  noWayBack(in, found);
}

}  // namespace tarnvel::world
