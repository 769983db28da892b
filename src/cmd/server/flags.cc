#include "cmd/server/flags.h"

#include <fmt/format.h>
#include <getopt.h>

#include "flags/getopt_error.h"

#ifndef TARNVEL_VERSION
#define TARNVEL_VERSION "unknown"
#endif

namespace tarnvel::server {
namespace {

// "+" stops at the first argument that is not a flag instead of permuting
// argv; ":" makes getopt report a missing value as ':' instead of printing.
constexpr char kOptions[] = "+:hVc:l:";

// --check has no letter: it changes what the program does.
constexpr int kCheck = 256;

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"config", required_argument, nullptr, 'c'},
    {"check", no_argument, nullptr, kCheck},
    {"log-file", required_argument, nullptr, 'l'},
    {nullptr, 0, nullptr, 0},
};

std::expected<std::string, std::string> path(char flag) {
  if (*optarg == '\0') {
    return std::unexpected(
        fmt::format("invalid value \"\" for flag -{}: empty", flag));
  }
  return std::string(optarg);
}

}  // namespace

std::expected<Flags, std::string> ParseFlags(int argc, char* const argv[]) {
  Flags flags;
  optind = 0;  // glibc: 0 fully re-initialises getopt's scanning state
  opterr = 0;
  for (int c;
       (c = getopt_long(argc, argv, kOptions, kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        flags.help = true;
        break;
      case 'V':
        flags.version = true;
        break;
      case kCheck:
        flags.check = true;
        break;
      case 'c':
      case 'l': {
        auto value = path(char(c));
        if (!value) return std::unexpected(value.error());
        (c == 'c' ? flags.config : flags.logFile) = std::move(*value);
        break;
      }
      default:
        return std::unexpected(flags::GetoptError(argv, c, kLongOptions));
    }
  }
  if (optind < argc) {
    return std::unexpected(
        fmt::format("unexpected argument: {}", argv[optind]));
  }
  return flags;
}

std::string Usage(std::string_view program) {
  return fmt::format(
      "Usage: {} [OPTION]...\n"
      "Runs the game server on the world of its data directory.\n"
      "\n"
      "  -c, --config PATH    configuration file, or the data directory\n"
      "                       holding config.trj; NONE for the built-in\n"
      "                       configuration (default: TARNVEL_DIR, else\n"
      "                       ../data/config.trj)\n"
      "      --check          load the configuration and the world, report\n"
      "                       what is wrong with them and exit: 0 when\n"
      "                       nothing is, 1 otherwise\n"
      "  -l, --log-file PATH  append the log to PATH instead of standard\n"
      "                       error; SIGHUP reopens it after rotation\n"
      "  -h, --help           print this help and exit\n"
      "  -V, --version        print the version and exit\n",
      program);
}

std::string VersionText() {
  return fmt::format("tarnvel server {}\n", TARNVEL_VERSION);
}

}  // namespace tarnvel::server
