// Timed events of things: the timer facility behind Thing::Schedule,
// Suspend and Cancel (declared in core/thing.h), and the delivery of a fired
// timer to the command parser.
#ifndef TARNVEL_CORE_EVENT_H_
#define TARNVEL_CORE_EVENT_H_

// The standard library's configuration has to come before Asio's: Asio
// picks its handler allocator from it, and every file must agree on the
// allocator or a wait allocated in one is freed wrongly in another.
#include <cstddef>
// Asio after it, in a block of its own so that sorting keeps the order.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <string_view>

#include "core/thing.h"
#include "core/types.h"

namespace tarnvel::core {

// Sets the executor on which the timers of every thing run; timers started
// afterwards use it. Until it is set, and after it is reset to an empty
// executor, events are kept as bookkeeping only (DueAt, DueIn, Event,
// EventCount) and never fire: start-up must set it before the world loads.
// Called by start-up, and by tests that drive an io_context themselves.
// REQUIRES: BWL held, or no timer activity on other threads.
void SetTimerExecutor(asio::any_io_executor executor);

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

// Returns the remaining time of event e on t in nanoseconds, as thing
// records store it: DueIn when positive, else DueAt minus the present time
// when a timer is pending (never below 0), else 0.
int64_t Remaining(const Thing& t, EventKey e);

// Returns the present time in nanoseconds since 1970-01-01 UTC, the clock of
// the DueAt values.
int64_t Now();

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_EVENT_H_
