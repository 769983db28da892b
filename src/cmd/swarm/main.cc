// swarm: puts load on a server on this machine with simulated players.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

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
    const std::string usage = Usage(argc > 0 ? argv[0] : "swarm");
    if (flags.error().help) {
      std::fputs(usage.c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "%s\n", flags.error().message.c_str());
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  raiseFileLimit();
  // A write to a connection the server has closed must fail, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  Run(*flags, RunTiming{}, flags->host, flags->port);
  return 0;
}
