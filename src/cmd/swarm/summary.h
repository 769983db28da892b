// What swarm prints when a run ends: what the bots did, and how many of
// them never got in and why.
#ifndef TARNVEL_CMD_SWARM_SUMMARY_H_
#define TARNVEL_CMD_SWARM_SUMMARY_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "cmd/swarm/tally.h"

namespace tarnvel::swarm {

struct RunSummary {
  std::int64_t first = 0;  // the number of the first bot
  std::int64_t launched = 0;
  std::int64_t botsLoggedIn = 0;
  std::int64_t logins = 0;
  std::array<std::int64_t, kFailures> failed{};  // attempts, by Failure
  // Bots that never logged in, by why their last attempt failed, and those
  // whose first attempt had not ended when the run did.
  std::array<std::int64_t, kFailures> neverIn{};
  std::int64_t stillTrying = 0;
  std::int64_t commands = 0;
  std::int64_t bytesReceived = 0;
  std::int64_t bytesInflated = 0;  // what MCCP2's bytes inflated to
  std::chrono::nanoseconds runTime{};
};

// The summary as lines of text, each ending in a line feed:
//   Summary of the run:
//     bots launched:   3 (BOT10 - BOT12)
//     logged in:       3 bots, 3 logins
//     failed logins:   none
//     commands sent:   105
//     bytes received:  48213
//     run time:        60.5 s
// with a line "never logged in:" after "failed logins:" when some bots did
// not, and "bytes inflated:" after "bytes received:" when the bots inflated
// any. Reasons are named in FailureName's words, so the lines carry no
// "error", which the load harness counts in swarm's output.
std::string SummaryText(const RunSummary& s);

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_SUMMARY_H_
