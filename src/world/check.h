// The builder's checker: what loading a world passes over in silence.
#ifndef TARNVEL_WORLD_CHECK_H_
#define TARNVEL_WORLD_CHECK_H_

namespace tarnvel::world {

// Logs a warning (log::Warnf) for every exit of the last Load that leads
// nowhere (LostExits), for every location of core::World that no start
// location reaches by following exits, and one when the world has no start
// location at all. Returns the number of warnings it logged.
// REQUIRES: BWL held; Load has run.
int Check();

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_CHECK_H_
