/*
 * Runs command lines through ParseFlags and checks both outcomes, the filled Flags and the exact
 * error text, from two tables of cases; a third test looks for fixed pieces in the help and
 * version texts. Parse builds the argv that getopt_long expects, and Join shows which row failed.
 * The rows run one after another in one process, so they also depend on ParseFlags resetting
 * getopt's global state on each call.
 */
#include "cmd/server/flags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnvel::server {
namespace {

std::expected<Flags, std::string> Parse(std::vector<std::string> args) {
  // Goes in before any pointer is taken: the insertion moves the strings, which would leave
  // earlier data() pointers dangling.
  args.insert(args.begin(), "server");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // argv ends in a null pointer as main's does, but argc comes from args and leaves it out: {"-h"}
  // gives argc 2 and three entries.
  argv.push_back(nullptr);
  return ParseFlags(static_cast<int>(args.size()), argv.data());
}

std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += "[" + a + "]";
  return out;
}

TEST(ServerFlags, AcceptsEveryFlagInShortAndLongForm) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
    std::optional<std::string> config;
    bool check;
    std::optional<std::string> logFile;
  };
  const auto none = std::nullopt;
  // The last row relies on getopt_long taking an unambiguous prefix for the whole name: --conf for
  // --config, --log for --log-file. A new long flag starting with either prefix would break it.
  const Case cases[] = {
      {{}, false, false, none, false, none},
      {{"--help"}, true, false, none, false, none},
      {{"-h"}, true, false, none, false, none},
      {{"--version"}, false, true, none, false, none},
      {{"-V"}, false, true, none, false, none},
      {{"--config", "/srv/data/"}, false, false, "/srv/data/", false, none},
      {{"--config=NONE"}, false, false, "NONE", false, none},
      {{"-c", "my.trj"}, false, false, "my.trj", false, none},
      {{"-cdata"}, false, false, "data", false, none},
      {{"--check", "--config", "data"}, false, false, "data", true, none},
      {{"--log-file", "/var/log/t.log"}, false, false, none, false,
       "/var/log/t.log"},
      {{"-l", "t.log", "--check"}, false, false, none, true, "t.log"},
      {{"--conf=x", "--log=y"}, false, false, "x", false, "y"},
  };
  for (const Case& c : cases) {
    auto got = Parse(c.args);
    ASSERT_TRUE(got.has_value()) << Join(c.args) << ": " << got.error();
    EXPECT_EQ(c.help, got->help) << Join(c.args);
    EXPECT_EQ(c.version, got->version) << Join(c.args);
    EXPECT_EQ(c.config, got->config) << Join(c.args);
    EXPECT_EQ(c.check, got->check) << Join(c.args);
    EXPECT_EQ(c.logFile, got->logFile) << Join(c.args);
  }
}

TEST(ServerFlags, RefusesBadCommandLinesWithReason) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The value is dropped from the name of an unknown flag, so --bogus=1 is reported as --bogus. An
  // empty value is reported under the short name, -c, even when the long one was typed. After "--"
  // everything counts as an argument, hence the refusal of x.
  const Case cases[] = {
      {{"--bogus"}, "flag provided but not defined: --bogus"},
      {{"--bogus=1"}, "flag provided but not defined: --bogus"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--config"}, "flag needs an argument: --config"},
      {{"-c"}, "flag needs an argument: -c"},
      {{"--log-file"}, "flag needs an argument: --log-file"},
      {{"--config="}, "invalid value \"\" for flag -c: empty"},
      {{"--check=yes"}, "flag does not take a value: --check"},
      {{"--help=me"}, "flag does not take a value: --help"},
      {{"data"}, "unexpected argument: data"},
      {{"--check", "--", "x"}, "unexpected argument: x"},
  };
  for (const Case& c : cases) {
    auto got = Parse(c.args);
    ASSERT_FALSE(got.has_value()) << Join(c.args);
    EXPECT_EQ(c.message, got.error()) << Join(c.args);
  }
}

TEST(ServerFlags, HelpNamesEveryFlagAndVersionTheRelease) {
  const std::string usage = Usage("server");
  EXPECT_TRUE(usage.starts_with("Usage: server [OPTION]...\n")) << usage;
  for (const char* flag :
       {"  -c, --config PATH", "      --check", "  -l, --log-file PATH",
        "  -h, --help", "  -V, --version", "TARNVEL_DIR", "SIGHUP"}) {
    EXPECT_NE(std::string::npos, usage.find(flag)) << flag;
  }
  EXPECT_TRUE(VersionText().starts_with("tarnvel server ")) << VersionText();
  EXPECT_TRUE(VersionText().ends_with("\n"));
  EXPECT_EQ(std::string::npos, VersionText().find("unknown"));
}

}  // namespace
}  // namespace tarnvel::server
