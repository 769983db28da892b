#include "cmd/makebots/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::makebots {
namespace {

std::expected<Flags, FlagError> Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "makebots");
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

TEST(MakebotsFlags, AcceptsEveryFlag) {
  struct Case {
    std::vector<std::string> args;
    int bots, offset;
    std::optional<std::string> dataDir;
    bool force;
    bool lowCost = false;
  };
  const Case cases[] = {
      {{}, 10, 0, std::nullopt, false},
      {{"-n", "3", "-o", "10"}, 3, 10, std::nullopt, false},
      {{"-n3", "-o10", "-f"}, 3, 10, std::nullopt, true},
      {{"-d", "/tmp/x", "-n", "0"}, 0, 0, "/tmp/x", false},
      {{"-f", "-d/srv/data"}, 10, 0, "/srv/data", true},
      {{"--bots", "4", "--offset=2", "--data", "/d", "--force"}, 4, 2, "/d",
       true, false},
      {{"-l", "-n", "2"}, 2, 0, std::nullopt, false, true},
      {{"-fl"}, 10, 0, std::nullopt, true, true},
      {{"--low-cost"}, 10, 0, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.args);
    ASSERT_TRUE(got) << Join(c.args) << ": " << got.error().message;
    EXPECT_EQ(c.bots, got->bots) << Join(c.args);
    EXPECT_EQ(c.offset, got->offset) << Join(c.args);
    EXPECT_EQ(c.dataDir, got->dataDir) << Join(c.args);
    EXPECT_EQ(c.force, got->force) << Join(c.args);
    EXPECT_EQ(c.lowCost, got->lowCost) << Join(c.args);
  }
}

TEST(MakebotsFlags, RefusesBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"-n", "ten"}, "invalid value \"ten\" for flag -n: parse error"},
      {{"-n", "3x"}, "invalid value \"3x\" for flag -n: parse error"},
      {{"-o", "-1"}, "invalid value \"-1\" for flag -o: negative"},
      {{"-n", "99999999999"},
       "invalid value \"99999999999\" for flag -n: parse error"},
      {{"-d", ""}, "invalid value \"\" for flag -d: empty"},
      {{"-n", "3", "extra"}, "unexpected argument: extra"},
      {{"--bogus"}, "flag provided but not defined: --bogus"},
      {{"--data"}, "flag needs an argument: --data"},
      {{"--force=yes"}, "flag does not take a value: --force"},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.args);
    ASSERT_FALSE(got) << Join(c.args);
    EXPECT_FALSE(got.error().help) << Join(c.args);
    EXPECT_EQ(c.message, got.error().message) << Join(c.args);
  }
}

TEST(MakebotsFlags, HelpIsNoError) {
  for (const char* help : {"-h", "--help"}) {
    auto got = Parse({"-f", help});
    ASSERT_FALSE(got) << help;
    EXPECT_TRUE(got.error().help) << help;
  }
}

TEST(MakebotsUsage, NamesEveryFlag) {
  std::string usage = Usage("makebots");
  EXPECT_TRUE(usage.starts_with("Usage of makebots:\n")) << usage;
  for (const char* flag :
       {"  -d, --data string\n", "  -f, --force\n", "  -h, --help\n",
        "  -l, --low-cost\n", "  -n, --bots int\n", "  -o, --offset int\n",
        "(default 10)"}) {
    EXPECT_NE(std::string::npos, usage.find(flag)) << flag;
  }
  EXPECT_TRUE(usage.ends_with("\n"));
}

}  // namespace
}  // namespace tarnvel::makebots
