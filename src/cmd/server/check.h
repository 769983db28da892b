// The builder's checker behind --check: the world loaded, what is wrong
// with it reported, and no server started.
#ifndef TARNVEL_CMD_SERVER_CHECK_H_
#define TARNVEL_CMD_SERVER_CHECK_H_

namespace tarnvel::server {

// Reports, as warnings in the log, what loading passed over in silence
// (world::Check), then prints a summary line on standard output: the
// locations and start locations loaded and the warnings counted since the
// process started, loading included. Returns the exit status: 0 without a
// warning, 1 with any.
// REQUIRES: LoadWorld has run; BWL not held.
int CheckWorld();

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_CHECK_H_
