#include "flags/getopt_error.h"

#include <fmt/format.h>

#include <string_view>

namespace tarnvel::flags {
namespace {

// The flag as typed: a missing value always ends its argument, so
// argv[optind - 1] is the flag itself then; an unknown long option leaves
// optopt 0.
std::string typed(char* const argv[], bool isLong) {
  std::string_view arg = argv[optind - 1];
  if (isLong) return std::string(arg.substr(0, arg.find('=')));
  return fmt::format("-{}", char(optopt));
}

// getopt_long names a known flag in optopt only for a long option written
// with a value it does not take ("--check=yes").
bool takesNoValue(int flag, const option* longOptions) {
  for (const option* o = longOptions; o->name != nullptr; ++o) {
    if (o->val == flag && o->has_arg == no_argument) return true;
  }
  return false;
}

}  // namespace

std::string GetoptError(char* const argv[], int c, const option* longOptions) {
  if (c == ':') {
    bool isLong = std::string_view(argv[optind - 1]).starts_with("--");
    return fmt::format("flag needs an argument: {}", typed(argv, isLong));
  }
  if (optopt != 0 && takesNoValue(optopt, longOptions)) {
    return fmt::format("flag does not take a value: {}", typed(argv, true));
  }
  return fmt::format("flag provided but not defined: {}",
                     typed(argv, optopt == 0));
}

}  // namespace tarnvel::flags
