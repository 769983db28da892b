// swarm with shorter minutes, for the end-to-end tests: the same command
// line, bots and run as swarm (127.0.0.1:4001 unless -a says otherwise),
// except that each of the -t minutes lasts TARNVEL_SWARM_MINUTE_MS
// milliseconds (60000 if unset).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd/swarm/flags.h"
#include "cmd/swarm/run.h"

int main(int argc, char** argv) {
  using namespace tarnvel::swarm;
  auto flags = ParseFlags(argc, argv);
  if (!flags) {
    std::fprintf(stderr, "%s\n", flags.error().message.c_str());
    std::fputs(Usage(argv[0]).c_str(), stderr);
    return 2;
  }
  RunTiming timing;
  if (const char* ms = std::getenv("TARNVEL_SWARM_MINUTE_MS")) {
    timing.minute = std::chrono::milliseconds(std::stoll(ms));
  }
  std::signal(SIGPIPE, SIG_IGN);
  Run(*flags, timing, flags->host, flags->port);
  return 0;
}
