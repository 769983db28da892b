// Timed events of things: the timer facility behind Thing::Schedule,
// Suspend and Cancel (declared in core/thing.h), on the clock of
// core/clock.h, and the delivery of a fired timer to the command parser.
#ifndef TARNVEL_CORE_EVENT_H_
#define TARNVEL_CORE_EVENT_H_

#include <functional>
#include <memory>
#include <string_view>

#include "core/thing.h"
#include "core/types.h"

namespace tarnvel::core {

// Runs the scripted command of a fired event (eventCommands[event], e.g.
// "$RESET") as actor: a fresh command state, parse with scripting allowed,
// then mailman. Called with BWL ALREADY HELD by the delivering timer, so it
// must not lock BWL itself.
using EventRunner = std::function<void(const ThingPtr& actor, EventKey event)>;

// Installs the runner used by every later delivery. The command state sets
// it when command handlers are registered; tests set their own. With no
// runner installed a fired event is dropped (and logged when
// cfg.debugEvents is set).
// REQUIRES: BWL held, or no timer activity on other threads.
void SetEventRunner(EventRunner runner);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_EVENT_H_
