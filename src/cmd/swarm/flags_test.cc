#include "cmd/swarm/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::swarm {
namespace {

std::expected<Flags, FlagError> Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "swarm");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseFlags(static_cast<int>(args.size()), argv.data());
}

std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += "[" + a + "]";
  return out;
}

TEST(ParseFlags, AcceptsSingleDashFlagsWithIntegers) {
  struct Case {
    std::vector<std::string> args;
    int bots, minutes, offset;
  };
  const Case cases[] = {
      {{}, 10, 1, 0},
      {{"-n", "3", "-o", "10"}, 3, 1, 10},
      {{"-n3", "-t5"}, 3, 5, 0},
      {{"-t", "0", "-n", "0"}, 0, 0, 0},
      {{"-o", "7", "-o", "8"}, 10, 1, 8},
      {{"-n", "10000", "--"}, 10000, 1, 0},
  };
  for (const Case& c : cases) {
    auto flags = Parse(c.args);
    ASSERT_TRUE(flags.has_value())
        << Join(c.args) << ": " << flags.error().message;
    EXPECT_EQ(c.bots, flags->bots) << Join(c.args);
    EXPECT_EQ(c.minutes, flags->minutes) << Join(c.args);
    EXPECT_EQ(c.offset, flags->offset) << Join(c.args);
  }
}

TEST(ParseFlags, RefusesBadCommandLinesWithReason) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-n", "2", "-q"}, "flag provided but not defined: -q"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-t", "1.5"}, "invalid value \"1.5\" for flag -t: parse error"},
      {{"-o", ""}, "invalid value \"\" for flag -o: parse error"},
      {{"-n", "99999999999"},
       "invalid value \"99999999999\" for flag -n: parse error"},
      {{"-n", "-1"}, "invalid value \"-1\" for flag -n: negative"},
      {{"--n", "3"}, "flag provided but not defined: --"},
      {{"10"}, "unexpected argument: 10"},
      {{"-n", "3", "extra"}, "unexpected argument: extra"},
      {{"--", "-n", "3"}, "unexpected argument: -n"},
  };
  for (const Case& c : cases) {
    auto flags = Parse(c.args);
    ASSERT_FALSE(flags.has_value()) << Join(c.args);
    EXPECT_FALSE(flags.error().help) << Join(c.args);
    EXPECT_EQ(c.message, flags.error().message) << Join(c.args);
  }
}

TEST(ParseFlags, HelpIsNotAnError) {
  auto flags = Parse({"-h"});
  ASSERT_FALSE(flags.has_value());
  EXPECT_TRUE(flags.error().help);
}

TEST(Usage, ListsEveryFlagWithItsDefault) {
  EXPECT_EQ(
      "Usage of ./swarm:\n"
      "  -n int\n"
      "    \tnumber of bot to launch (default 10)\n"
      "  -o int\n"
      "    \tbot numbering offset\n"
      "  -t int\n"
      "    \tnumber of minutes to run for (default 1)\n",
      Usage("./swarm"));
}

}  // namespace
}  // namespace tarnvel::swarm
