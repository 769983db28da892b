#include "core/combat.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tarnvel::core {

void stopCombat(const ThingPtr& fighter, const ThingPtr& opponent) {
  Thing& f = *fighter;
  if (opponent) {
    if (std::vector<std::string>* list = f.Any.Find(AnyKey::Opponents)) {
      auto it = std::ranges::find(*list, opponent->UID());
      if (it != list->end()) list->erase(it);
      if (!list->empty()) return;
    }
    f.Schedule(EventKey::Action);
    f.Cancel(EventKey::Combat);
  } else {
    f.Cancel(EventKey::Combat);
    f.Schedule(EventKey::Action);
  }
  f.Ref.Erase(RefKey::Opponent);
  f.Any.Erase(AnyKey::Opponents);
}

}  // namespace tarnvel::core
