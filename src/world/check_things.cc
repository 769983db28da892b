// The checker's pass over the things of the world: which records never come
// into play, and which creatures cannot be fought where others can.
#include <map>
#include <string>

#include "core/thing.h"
#include "world/check_passes.h"
#include "world/record_name.h"

namespace tarnvel::world {
namespace {

using core::AsKey;
using core::IsKey;
using core::ThingPtr;

enum class Play { kNever, kInPlay };

// The full references of the things in the tree below holder, and whether
// each comes into play: a thing out of play from the start comes back only
// when loading scheduled its Reset (its Reset carries a DUE_IN), and brings
// its contents with it.
void placed(const ThingPtr& holder, Play play,
            std::map<std::string, Play>& seen) {
  auto mark = [&](const ThingPtr& t, Play p) {
    Play& was = seen.try_emplace(t->As[AsKey::Ref], p).first->second;
    if (p == Play::kInPlay) was = p;
  };
  for (const auto& [uid, t] : holder->In) {
    // A door on its far side is in the tree of its home.
    if (t->Ref[core::RefKey::Where] != holder) continue;
    mark(t, play);
    placed(t, play, seen);
  }
  for (const auto& [uid, t] : holder->Out) {
    const Play p =
        t->Event.contains(core::EventKey::Reset) ? play : Play::kNever;
    mark(t, p);
    placed(t, p, seen);
  }
}

void neverInPlay(const CheckInput& in, Findings& found) {
  std::map<std::string, Play> seen;
  for (const auto& [uid, location] : core::World) {
    placed(location, Play::kInPlay, seen);
  }
  for (const ZoneSeen& z : in.Zones()) {
    if (z.fate != ZoneSeen::Fate::kLoaded) continue;
    const std::string prefix = CheckInput::ZoneRef(z) + ":";
    for (size_t i = 1; i < z.expanded.size(); ++i) {
      if (CheckInput::KindOf(z, i) == Kind::kLocation) continue;
      const std::string name = RecordName(z.expanded[i], i);
      // Without a Ref nothing can place it; the refs pass says so.
      if (name.starts_with('#')) continue;
      auto it = seen.find(prefix + name);
      if (it != seen.end() && it->second == Play::kInPlay) continue;
      if (it != seen.end()) {
        found.push_back(CheckInput::At(
            z, name, Severity::kWarning,
            "out of play from the start ('!' before its Ref) and its Reset "
            "has no DUE_IN, so it never comes into play"));
      } else if (!in.Shared(z).contains(name)) {
        found.push_back(CheckInput::At(
            z, name, Severity::kWarning,
            "no location holds this, directly or inside another thing, so it "
            "never comes into play"));
      }
    }
  }
}

void cannotBeFought(const CheckInput& in, Findings& found) {
  for (const ZoneSeen& z : in.Zones()) {
    if (z.fate != ZoneSeen::Fate::kLoaded) continue;
    bool combat = false;
    for (core::IsKey is : z.flags) combat = combat || core::Has(is, IsKey::NPC);
    if (!combat) continue;
    for (size_t i = 1; i < z.expanded.size(); ++i) {
      if (CheckInput::KindOf(z, i) != Kind::kCreature ||
          core::Has(z.flags[i], IsKey::NPC))
        continue;
      found.push_back(CheckInput::At(
          z, RecordName(z.expanded[i], i), Severity::kWarning,
          "creature without health in a zone with combat: it cannot be "
          "fought (its Health needs AFTER, MAXIMUM and RESTORE)"));
    }
  }
}

}  // namespace

void CheckThings(const CheckInput& in, Findings& found) {
  neverInPlay(in, found);
  cannotBeFought(in, found);
}

}  // namespace tarnvel::world
