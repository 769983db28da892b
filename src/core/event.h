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
#include <memory>
#include <string_view>

#include "core/clock.h"
#include "core/thing.h"
#include "core/types.h"

namespace tarnvel::core {

// Sets the server's clock (core/clock.h): SetClock with an AsioClock on
// executor, or no clock for an empty executor.
// REQUIRES: as SetClock.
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

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_EVENT_H_
