// The load generator's command line: -n bots, -t minutes, -o offset, -a the
// server's address, --mccp2 for compressed output.
#ifndef TARNVEL_CMD_SWARM_FLAGS_H_
#define TARNVEL_CMD_SWARM_FLAGS_H_

#include <expected>
#include <string>
#include <string_view>

namespace tarnvel::swarm {

struct Flags {
  int bots = 10;                   // -n, --bots
  int minutes = 1;                 // -t, --minutes
  int offset = 0;                  // -o, --offset
  std::string host = "127.0.0.1";  // -a, --address HOST:PORT
  std::string port = "4001";
  bool mccp2 = false;  // --mccp2
};

// Why the command line was not accepted. help is set for -h or --help, which
// is not an error: the caller prints the usage and ends successfully.
// Otherwise message says what was wrong ("flag provided but not defined:
// -x").
struct FlagError {
  bool help = false;
  std::string message;
};

// Parses argv[1..argc-1] with getopt_long: the single-dash flags, each
// taking a decimal integer that must not be negative (-a a HOST:PORT, an
// IPv6 host in brackets), their long forms, and --mccp2, which takes no
// value. Parsing stops at the first
// argument that is not a flag (or after "--"); such an argument is an error.
// Not thread-safe: getopt keeps global state, which this resets on entry.
[[nodiscard]] std::expected<Flags, FlagError> ParseFlags(int argc,
                                                         char* const argv[]);

// The usage text printed for --help and after a bad command line, one line
// feed at the end.
std::string Usage(std::string_view program);

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_FLAGS_H_
