// The server's command line: --help, --version, --config, --check and
// --log-file, in the GNU style.
#ifndef TARNVEL_CMD_SERVER_FLAGS_H_
#define TARNVEL_CMD_SERVER_FLAGS_H_

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::server {

struct Flags {
  bool help = false;     // -h, --help
  bool version = false;  // -V, --version
  // -c, --config PATH: what TARNVEL_DIR would say, and in its place.
  std::optional<std::string> config;
  // --check: load the configuration and the world, report, and exit.
  bool check = false;
  // -l, --log-file PATH: log there instead of to standard error.
  std::optional<std::string> logFile;
};

// Parses argv[1..argc-1] with getopt_long. Returns what was wrong ("flag
// provided but not defined: --bogus") for an unknown flag, a missing or an
// empty value, or an argument that is not a flag. Not thread-safe: getopt
// keeps global state, which this resets on entry.
[[nodiscard]] std::expected<Flags, std::string> ParseFlags(int argc,
                                                           char* const argv[]);

// The text of --help, one line feed at the end.
std::string Usage(std::string_view program);

// The text of --version: "tarnvel server " and the release, one line feed
// at the end.
std::string VersionText();

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_FLAGS_H_
