// The checker's pass over doors. A door lies in its home location and
// blocks the exit its Door's EXIT names; linking puts it on the far side of
// that exit too, where it blocks the exit back. So the far side needs that
// exit, and the door must not be placed there as well.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/thing.h"
#include "text/list.h"
#include "world/check_passes.h"

namespace tarnvel::world {
namespace {

using core::AsKey;
using core::IsKey;
using core::RefKey;
using core::ThingPtr;

std::string direction(RefKey d) { return std::string(core::DirToName.at(d)); }

// A door and the holder it lies in.
struct Placed {
  const core::Thing* door;
  ThingPtr home;
};

// Every door in the tree below holder; a door listed on its far side
// belongs to the tree of its home and is found there.
void findDoors(const ThingPtr& holder, std::vector<Placed>& doors) {
  auto look = [&](const core::Things& things) {
    for (const auto& [uid, t] : things) {
      if (t->Ref[RefKey::Where] != holder) continue;
      if (!t->As[AsKey::Blocker].empty()) doors.push_back({t.get(), holder});
      findDoors(t, doors);
    }
  };
  look(holder->In);
  look(holder->Out);
}

// What is wrong with door d lying in home, or nothing.
std::optional<std::string> fault(const CheckInput& in, const core::Thing& d,
                                 const ThingPtr& home) {
  const std::string& ref = d.As[AsKey::Ref];
  const std::string here = in.Shown(ref, home->As[AsKey::Ref]);
  if (!home->HasFlag(IsKey::Location))
    return "the door lies inside " + here +
           ", not in a location, so it blocks nothing";
  // Blocker is a keyword, upper case already.
  auto dir = core::NameToDir.find(d.As[AsKey::Blocker]);
  // A Door whose EXIT is no direction is the fields pass's to report.
  if (dir == core::NameToDir.end()) return std::nullopt;
  const ThingPtr there = home->Ref[dir->second];
  if (!there)
    return "the door's other side is missing: " + here + " has no exit " +
           direction(dir->second);
  const RefKey back = core::ReverseDir.at(dir->second);
  if (there->Ref[back] != home)
    return "the door's other side is missing: " +
           in.Shown(ref, there->As[AsKey::Ref]) + " has no exit " +
           direction(back) + " back to " + here;
  return std::nullopt;
}

}  // namespace

void CheckDoors(const CheckInput& in, Findings& found) {
  std::vector<Placed> doors;
  for (const auto& [uid, location] : core::World) findDoors(location, doors);
  // Homes of each door record: a record listed in several locations makes a
  // door in each.
  std::map<std::string, std::vector<std::string>> homes;
  for (const Placed& p : doors) {
    homes[p.door->As[AsKey::Ref]].push_back(p.home->As[AsKey::Ref]);
  }
  for (const auto& [ref, places] : homes) {
    if (places.size() < 2) continue;
    std::vector<std::string> shown;
    for (const std::string& place : places)
      shown.push_back(in.Shown(ref, place));
    std::sort(shown.begin(), shown.end());
    found.push_back(in.About(
        ref, Severity::kWarning,
        "the door lies in " + text::List(shown) +
            ": a door goes in one of the two locations it separates, and "
            "loading puts it on the other side"));
  }
  for (const Placed& p : doors) {
    if (homes[p.door->As[AsKey::Ref]].size() > 1) continue;
    if (auto why = fault(in, *p.door, p.home))
      found.push_back(in.About(p.door->As[AsKey::Ref], Severity::kWarning,
                               std::move(*why)));
  }
}

}  // namespace tarnvel::world
