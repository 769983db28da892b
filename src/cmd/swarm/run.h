// The whole load run: launch the bots at a measured pace, let them play for
// the given minutes, tell them to quit and wait for all of them.
#ifndef TARNVEL_CMD_SWARM_RUN_H_
#define TARNVEL_CMD_SWARM_RUN_H_

#include <chrono>
#include <cstdio>
#include <string>

#include "cmd/swarm/bot.h"
#include "cmd/swarm/flags.h"

namespace tarnvel::swarm {

// The pace of the run. The defaults are the real pace; tests shrink them.
struct RunTiming {
  Timing bot;
  // A gap after each launch, and a longer pause after each batch, so that
  // the server is not flooded with simultaneous connections.
  std::chrono::nanoseconds launchGap = std::chrono::milliseconds(5);
  int batchSize = 2048;
  std::chrono::nanoseconds batchPause = std::chrono::seconds(20);
  // The length of one of the flags' minutes.
  std::chrono::nanoseconds minute = std::chrono::minutes(1);
  // Threads running the bots; 0 means one per core, at least 2.
  int threads = 0;
};

// Seeds SharedRandom() from the clock and runs bots BOT<offset> to
// BOT<offset + bots - 1> against host:port for flags.minutes. Shows the
// launch and the run as a progress line while standard error is a terminal
// (ShowProgress). When every bot has ended, writes the summary of the run
// (SummaryText) to summary, then logs "...finished run.", and returns.
void Run(const Flags& flags, const RunTiming& timing, const std::string& host,
         const std::string& port, std::FILE* summary = stdout);

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_RUN_H_
