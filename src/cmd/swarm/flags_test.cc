/*
 * Exercises the command-line parser by building argument vectors from string lists and comparing
 * either the resulting Flags or the exact error text. The table tests send each row through Parse
 * and label failures with Join, so a failing row can be told from its neighbours. Many command
 * lines can be parsed in one process only because ParseFlags resets getopt's global state on
 * entry.
 */
#include "cmd/swarm/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::swarm {
namespace {

// The argv entries point into the strings of args, which is why args is a private copy and must
// not change once the pointers are taken. getopt starts scanning at index 1, so a program name has
// to fill index 0.
std::expected<Flags, FlagError> Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "swarm");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The closing null mirrors what main receives; argc comes from args.size() and so does not count
  // it.
  argv.push_back(nullptr);
  return ParseFlags(static_cast<int>(args.size()), argv.data());
}

// The brackets keep an empty argument visible: {"-o", ""} prints as [-o][].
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
  // A repeated flag keeps its last value, so "-o 7 -o 8" gives 8. Zero passes because only
  // negative numbers are refused, and a trailing "--" is accepted because no argument follows it.
  const Case cases[] = {
      {{}, 10, 1, 0},
      {{"-n", "3", "-o", "10"}, 3, 1, 10},
      {{"-n3", "-t5"}, 3, 5, 0},
      {{"-t", "0", "-n", "0"}, 0, 0, 0},
      {{"-o", "7", "-o", "8"}, 10, 1, 8},
      {{"-n", "10000", "--"}, 10000, 1, 0},
      {{"--bots", "3", "--minutes=2", "--offset", "4"}, 3, 2, 4},
      {{"--bots=5", "-t", "7"}, 5, 7, 0},
  };
  for (const Case& c : cases) {
    auto flags = Parse(c.args);
    // This must be an ASSERT: the lines below dereference flags, which is undefined when it holds
    // an error.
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
  // "99999999999" does not fit an int, so from_chars reports a range error and the text becomes
  // "parse error"; "1.5" fails because the scan stops at the dot. In "-n -1" the "-1" is taken as
  // the value of -n, not as another flag. "--minutes x" is reported as -t because getopt_long
  // returns the short letter for both forms.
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
      {{"--n", "3"}, "flag provided but not defined: --n"},
      {{"--bogus=1"}, "flag provided but not defined: --bogus"},
      {{"--bots"}, "flag needs an argument: --bots"},
      {{"--minutes", "x"}, "invalid value \"x\" for flag -t: parse error"},
      {{"-a"}, "flag needs an argument: -a"},
      {{"-a", "localhost"},
       "invalid value \"localhost\" for flag -a: want HOST:PORT"},
      {{"-a", ":4001"}, "invalid value \":4001\" for flag -a: want HOST:PORT"},
      {{"-a", "host:"}, "invalid value \"host:\" for flag -a: want HOST:PORT"},
      {{"10"}, "unexpected argument: 10"},
      {{"-n", "3", "extra"}, "unexpected argument: extra"},
      {{"--", "-n", "3"}, "unexpected argument: -n"},
      {{"--mccp2=yes"}, "flag does not take a value: --mccp2"},
  };
  for (const Case& c : cases) {
    auto flags = Parse(c.args);
    ASSERT_FALSE(flags.has_value()) << Join(c.args);
    EXPECT_FALSE(flags.error().help) << Join(c.args);
    EXPECT_EQ(c.message, flags.error().message) << Join(c.args);
  }
}

TEST(ParseFlags, Mccp2IsAskedForOnlyByItsFlag) {
  EXPECT_FALSE(Parse({"-n", "3"})->mccp2);
  auto flags = Parse({"--mccp2", "-n", "3"});
  ASSERT_TRUE(flags.has_value()) << flags.error().message;
  EXPECT_TRUE(flags->mccp2);
  EXPECT_EQ(3, flags->bots);
}

TEST(ParseFlags, HelpIsNotAnError) {
  // "--he" works because getopt_long accepts an unambiguous prefix of a long option. Help stops
  // the parse at once, and the -n value read before it is dropped.
  for (const char* help : {"-h", "--help", "--he"}) {
    auto flags = Parse({"-n", "3", help});
    ASSERT_FALSE(flags.has_value()) << help;
    EXPECT_TRUE(flags.error().help) << help;
  }
}

TEST(ParseFlags, AddressSplitsAtTheLastColon) {
  struct Case {
    std::vector<std::string> args;
    std::string host, port;
  };
  // "[::1]:4002" splits into "[::1]" and "4002", then the host loses its brackets. Ports stay text
  // and are not checked to be numbers.
  const Case cases[] = {
      {{}, "127.0.0.1", "4001"},
      {{"-a", "10.0.0.7:4100"}, "10.0.0.7", "4100"},
      {{"--address=game.example:23"}, "game.example", "23"},
      {{"-a", "[::1]:4002"}, "::1", "4002"},
      {{"-a127.0.0.1:5000", "-n", "2"}, "127.0.0.1", "5000"},
  };
  for (const Case& c : cases) {
    auto flags = Parse(c.args);
    ASSERT_TRUE(flags.has_value())
        << Join(c.args) << ": " << flags.error().message;
    EXPECT_EQ(c.host, flags->host) << Join(c.args);
    EXPECT_EQ(c.port, flags->port) << Join(c.args);
  }
}

TEST(Usage, ListsEveryFlagWithItsDefault) {
  // Usage spells the defaults out as literal text, so changing a default in Flags also means
  // changing Usage and this expectation.
  EXPECT_EQ(
      "Usage of ./swarm:\n"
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
      Usage("./swarm"));
}

}  // namespace
}  // namespace tarnvel::swarm
