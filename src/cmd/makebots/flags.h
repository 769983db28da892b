// The command line of makebots: -n bots, -o offset, -d data directory and
// -f to overwrite existing player files.
#ifndef TARNVEL_CMD_MAKEBOTS_FLAGS_H_
#define TARNVEL_CMD_MAKEBOTS_FLAGS_H_

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::makebots {

struct Flags {
  int bots = 10;   // -n
  int offset = 0;  // -o
  // -d; unset means the data directory the server would use.
  std::optional<std::string> dataDir;
  bool force = false;    // -f
  bool lowCost = false;  // -l
};

// Why the command line was not accepted. help is set for -h, which is not an
// error: the caller prints the usage to standard output and ends
// successfully. Otherwise message
// says what was wrong ("flag provided but not defined: -x").
struct FlagError {
  bool help = false;
  std::string message;
};

// Parses argv[1..argc-1] with getopt_long: the single-dash flags and their
// long forms (--bots, --offset, --data, --force, --low-cost, --help). -n and
// -o take a decimal integer that must not be negative, -d a non-empty path,
// -f and -l no value. An argument that is not a flag is an error. Not thread-safe: getopt
// keeps global state, which this resets on entry.
[[nodiscard]] std::expected<Flags, FlagError> ParseFlags(int argc,
                                                         char* const argv[]);

// The usage text printed after a bad command line, one line feed at the end.
std::string Usage(std::string_view program);

}  // namespace tarnvel::makebots

#endif  // TARNVEL_CMD_MAKEBOTS_FLAGS_H_
