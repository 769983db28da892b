// The builder's checker behind --check: the world loaded, what is wrong
// with it reported, and no server started.
#ifndef TARNVEL_CMD_SERVER_CHECK_H_
#define TARNVEL_CMD_SERVER_CHECK_H_

namespace tarnvel::server {

// Registers the command handlers and loads the world through the checker
// (world::Check), prints each finding as one line on standard output, then
// a summary line: the locations and start locations loaded, the notes, and
// the warnings (the checker's, and those logged since the process started,
// the configuration's included). Returns the exit status: 0 without a
// warning, 1 with any; notes do not count.
// REQUIRES: the packages configured; BWL not held; the world not loaded.
int CheckWorld();

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_CHECK_H_
