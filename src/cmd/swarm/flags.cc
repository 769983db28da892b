#include "cmd/swarm/flags.h"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>

namespace tarnvel::swarm {
namespace {

// A leading "+" keeps glibc from permuting argv (plain POSIX behaviour); the
// ":" makes getopt report a missing argument as ':' instead of printing.
constexpr char kOptions[] = "+:n:t:o:h";

std::expected<int, FlagError> parseValue(char flag, std::string_view text) {
  int value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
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
    int* target = nullptr;
    switch (c) {
      case 'n':
        target = &flags.bots;
        break;
      case 't':
        target = &flags.minutes;
        break;
      case 'o':
        target = &flags.offset;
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
    auto value = parseValue(char(c), optarg);
    if (!value) return std::unexpected(value.error());
    *target = *value;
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
      "  -n int\n"
      "    \tnumber of bot to launch (default 10)\n"
      "  -o int\n"
      "    \tbot numbering offset\n"
      "  -t int\n"
      "    \tnumber of minutes to run for (default 1)\n",
      program);
}

}  // namespace tarnvel::swarm
