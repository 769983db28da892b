#include "cmd/swarm/flags.h"

#include <fmt/format.h>
#include <getopt.h>

#include <charconv>

namespace tarnvel::swarm {
namespace {

// A leading "+" keeps glibc from permuting argv (plain POSIX behaviour); the
// ":" makes getopt report a missing argument as ':' instead of printing.
constexpr char kOptions[] = "+:n:t:o:a:h";

// What getopt_long returns for the long options without a letter.
constexpr int kMccp2 = 256;

constexpr option kLongOptions[] = {
    {"bots", required_argument, nullptr, 'n'},
    {"minutes", required_argument, nullptr, 't'},
    {"offset", required_argument, nullptr, 'o'},
    {"address", required_argument, nullptr, 'a'},
    {"help", no_argument, nullptr, 'h'},
    {"mccp2", no_argument, nullptr, kMccp2},
    {nullptr, 0, nullptr, 0},
};

FlagError invalid(char flag, std::string_view text, std::string_view why) {
  return FlagError{false, fmt::format("invalid value \"{}\" for flag -{}: {}",
                                      text, flag, why)};
}

std::expected<int, FlagError> parseValue(char flag, std::string_view text) {
  int value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::unexpected(invalid(flag, text, "parse error"));
  }
  if (value < 0) return std::unexpected(invalid(flag, text, "negative"));
  return value;
}

// HOST:PORT, split at the last colon so that "[::1]:4001" keeps its host.
std::expected<void, FlagError> parseAddress(std::string_view text,
                                            Flags& flags) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 ||
      colon + 1 == text.size()) {
    return std::unexpected(invalid('a', text, "want HOST:PORT"));
  }
  std::string_view host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  flags.host = host;
  flags.port = text.substr(colon + 1);
  return {};
}

// The flag as the user typed it: the long form up to any "=", or "-" and the
// letter. A missing value always ends its argument, so argv[optind - 1] is
// the flag itself then.
std::string typed(char* const argv[], bool isLong) {
  std::string_view arg = argv[optind - 1];
  if (isLong) return std::string(arg.substr(0, arg.find('=')));
  return fmt::format("-{}", char(optopt));
}

// What getopt_long's '?' or ':' means. It leaves optopt 0 for an unknown
// long option, and gives a known letter only for a long option written with
// a value it does not take.
FlagError refused(char* const argv[], int c) {
  if (c == ':') {
    bool isLong = std::string_view(argv[optind - 1]).starts_with("--");
    return FlagError{
        false, fmt::format("flag needs an argument: {}", typed(argv, isLong))};
  }
  const bool known =
      optopt == kMccp2 ||
      (optopt != 0 && std::string_view(kOptions).substr(2).find(char(optopt)) !=
                          std::string_view::npos);
  if (known) {
    return FlagError{false, fmt::format("flag does not take a value: {}",
                                        typed(argv, true))};
  }
  return FlagError{false, fmt::format("flag provided but not defined: {}",
                                      typed(argv, optopt == 0))};
}

}  // namespace

std::expected<Flags, FlagError> ParseFlags(int argc, char* const argv[]) {
  Flags flags;
  optind = 0;  // glibc: 0 fully re-initialises getopt's scanning state
  opterr = 0;
  for (int c;
       (c = getopt_long(argc, argv, kOptions, kLongOptions, nullptr)) != -1;) {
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
      case 'a':
        if (auto ok = parseAddress(optarg, flags); !ok) {
          return std::unexpected(ok.error());
        }
        continue;
      case 'h':
        return std::unexpected(FlagError{true, ""});
      case kMccp2:
        flags.mccp2 = true;
        continue;
      default:
        return std::unexpected(refused(argv, c));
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
      "  -a, --address string\n"
      "    \tHOST:PORT of the server (default 127.0.0.1:4001)\n"
      "  -h, --help\n"
      "    \tprint this help and exit\n"
      "  -n, --bots int\n"
      "    \tnumber of bots to launch (default 10)\n"
      "  -o, --offset int\n"
      "    \tbot numbering offset\n"
      "  -t, --minutes int\n"
      "    \tnumber of minutes to run for (default 1)\n"
      "      --mccp2\n"
      "    \task for compressed output (MCCP2) and inflate it\n",
      program);
}

}  // namespace tarnvel::swarm
