/*
 * Walks the exits breadth first, building each ring from the one before, so a location is first
 * met by its shortest way.
 */
#include "core/radius.h"

#include <unordered_set>

namespace tarnvel::core {

std::vector<std::vector<ThingPtr>> radius(int size, const ThingPtr& start) {
  std::vector<std::vector<ThingPtr>> rings(size < 0 ? 1 : size + 1);
  std::unordered_set<const Thing*> seen{start.get()};
  rings[0].push_back(start);
  for (size_t r = 1; r < rings.size(); ++r) {
    for (const ThingPtr& l : rings[r - 1]) {
      for (RefKey d : Directions) {
        ThingPtr to = l->Ref[d];
        // insert fails for a location already met, so loops of exits end.
        if (to && seen.insert(to.get()).second) rings[r].push_back(to);
      }
    }
  }
  return rings;
}

}  // namespace tarnvel::core
