// Handler of "$HEALTH", run by a thing's Health event: lost hit points come
// back a few at a time until the thing is whole again.
#include <string>
#include <string_view>

#include "core/bounds.h"
#include "core/command.h"
#include "core/message_color.h"
#include "core/thing.h"

namespace tarnvel::core {

// Each event restores HealthRestore hit points and schedules the next one
// while the thing is still hurt; the step that makes it whole clamps to the
// maximum and says so. A thing that is whole already hears nothing. The sum
// saturates, so no restore, however large, wraps the health around.
void Health(state& s) {
  const ThingPtr& a = s.actor;
  a->Cancel(EventKey::Health);
  const int64_t maximum = a->Int[IntKey::HealthMaximum];
  if (a->Int[IntKey::HealthCurrent] >= maximum) return;

  const int64_t current = SaturatingAdd(a->Int[IntKey::HealthCurrent],
                                        a->Int[IntKey::HealthRestore]);
  if (current < maximum) {
    a->Int.Set(IntKey::HealthCurrent, current);
    a->Schedule(EventKey::Health);
  } else {
    a->Int.Set(IntKey::HealthCurrent, maximum);
    s.Msg(a, kDone, "You feel healthy.");
    ThingPtr where = a->Ref[RefKey::Where];
    if (where && !Crowded(*where)) {
      s.Msg(where, kNotice, a->As[AsKey::UName], " looks healthy.");
    }
  }
  s.StatusUpdate(a);
}

}  // namespace tarnvel::core
