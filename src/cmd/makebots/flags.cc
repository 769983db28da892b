#include "cmd/makebots/flags.h"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>

namespace tarnvel::makebots {
namespace {

// "+" stops at the first argument that is not a flag instead of permuting
// argv; ":" makes getopt report a missing value as ':' instead of printing.
constexpr char kOptions[] = "+:n:o:d:flh";

std::expected<int, FlagError> parseCount(char flag, std::string_view text) {
  int value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(FlagError{
        false, fmt::format("invalid value \"{}\" for flag -{}: parse error",
                           text, flag)});
  }
  if (value < 0) {
    return std::unexpected(FlagError{
        false, fmt::format("invalid value \"{}\" for flag -{}: negative", text,
                           flag)});
  }
  return value;
}

}  // namespace

std::expected<Flags, FlagError> ParseFlags(int argc, char* const argv[]) {
  Flags flags;
  optind = 0;  // glibc: 0 fully re-initialises getopt's scanning state
  opterr = 0;
  for (int c; (c = getopt(argc, argv, kOptions)) != -1;) {
    switch (c) {
      case 'n':
      case 'o': {
        auto value = parseCount(char(c), optarg);
        if (!value) return std::unexpected(value.error());
        (c == 'n' ? flags.bots : flags.offset) = *value;
        break;
      }
      case 'd':
        if (*optarg == '\0') {
          return std::unexpected(
              FlagError{false, "invalid value \"\" for flag -d: empty"});
        }
        flags.dataDir = optarg;
        break;
      case 'f':
        flags.force = true;
        break;
      case 'l':
        flags.lowCost = true;
        break;
      case 'h':
        return std::unexpected(FlagError{true, ""});
      case ':':
        return std::unexpected(FlagError{
            false, fmt::format("flag needs an argument: -{}", char(optopt))});
      default:
        return std::unexpected(FlagError{
            false,
            fmt::format("flag provided but not defined: -{}", char(optopt))});
    }
  }
  if (optind < argc) {
    return std::unexpected(
        FlagError{false, fmt::format("unexpected argument: {}", argv[optind])});
  }
  return flags;
}

std::string Usage(std::string_view program) {
  return fmt::format(
      "Usage of {}:\n"
      "  -d string\n"
      "    \tdata directory whose players/ receives the files and whose\n"
      "    \tconfig.trj, if any, gives the password hash cost (default:\n"
      "    \tthe server's, found through TARNVEL_DIR)\n"
      "  -f\toverwrite existing player files\n"
      "  -l\tlow-cost password hashes (1 pass, 64 KiB), for load runs\n"
      "  -n int\n"
      "    \tnumber of bot accounts to prepare (default 10)\n"
      "  -o int\n"
      "    \tbot numbering offset\n",
      program);
}

}  // namespace tarnvel::makebots
