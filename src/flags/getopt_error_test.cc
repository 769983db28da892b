/*
 * Runs argument lists through the real getopt_long and checks the text GetoptError makes of the
 * first complaint. Complaint resets getopt's global state, scans until '?' or ':' comes back, and
 * calls GetoptError at once, while optind and optopt still belong to that call. One table test
 * feeds it the different spellings of a mistake.
 */
#include "flags/getopt_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::flags {
namespace {

// The '+' stops the scan at the first argument that is no option; the ':' after it makes a missing
// value return ':' instead of '?'.
constexpr char kOptions[] = "+:hc:";
// Above the range of a char, so it cannot be taken for a short option.
constexpr int kCheck = 256;
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"config", required_argument, nullptr, 'c'},
    {"check", no_argument, nullptr, kCheck},
    {nullptr, 0, nullptr, 0},
};

// Scans args (after the program's name) until getopt_long complains, and
// returns the complaint as text; "" when it does not complain.
std::string Complaint(std::vector<std::string> args) {
  args.insert(args.begin(), "program");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // 0 rather than 1 makes glibc start afresh, forgetting its place in an earlier scan.
  optind = 0;
  opterr = 0;
  for (int c; (c = getopt_long(static_cast<int>(args.size()), argv.data(),
                               kOptions, kLongOptions, nullptr)) != -1;) {
    if (c == '?' || c == ':') return GetoptError(argv.data(), c, kLongOptions);
  }
  return "";
}

TEST(GetoptError, NamesTheFlagAsTypedAndWhatIsWrongWithIt) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"-c"}, "flag needs an argument: -c"},
      {{"--config"}, "flag needs an argument: --config"},
      {{"-h", "--config"}, "flag needs an argument: --config"},
      {{"--check=yes"}, "flag does not take a value: --check"},
      {{"--help=me"}, "flag does not take a value: --help"},
      {{"--bogus=1"}, "flag provided but not defined: --bogus"},
      {{"--bogus"}, "flag provided but not defined: --bogus"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-:"}, "flag provided but not defined: -:"},
      {{"-h", "-c", "file"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, Complaint(c.args)) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tarnvel::flags
