// swarm: puts load on a server on this machine with simulated players.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "cmd/swarm/flags.h"
#include "cmd/swarm/logger.h"
#include "cmd/swarm/run.h"

namespace {

// Every bot holds a connection, so thousands of bots need thousands of
// descriptors: take all the hard limit allows.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    tarnvel::swarm::Logf("Cannot read open file limit: {}",
                         std::strerror(errno));
    return;
  }
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    tarnvel::swarm::Logf("Cannot raise open file limit: {}",
                         std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnvel::swarm;
  auto flags = ParseFlags(argc, argv);
  if (!flags) {
    if (!flags.error().help) {
      std::fprintf(stderr, "%s\n", flags.error().message.c_str());
    }
    std::fputs(Usage(argc > 0 ? argv[0] : "swarm").c_str(), stderr);
    return flags.error().help ? 0 : 2;
  }
  raiseFileLimit();
  // A write to a connection the server has closed must fail, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  Run(*flags, RunTiming{}, "127.0.0.1", "4001");
  return 0;
}
