/*
 * Holds the configuration to its documented behaviour in three stages: the built-in text and the
 * values read from it, text applied over those values, and files found through a path, a flag or
 * an environment value. The reading tests go through one helper that starts from a fresh built-in
 * configuration, so a value that differs can only come from the text under test. The loading tests
 * write small files that differ in Server.Port, which then tells which file was read. Log output
 * is checked by swapping the process-wide log sink for the life of a local object. The last tests
 * compare the data directory in the source tree with the built-in values, so the two have to be
 * changed together.
 */
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/path.h"
#include "log/log.h"
#include "support/temp_dir.h"

namespace tarnvel::config {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Collects what is logged while it lives. There is one sink for the whole process, so two of these
// must not overlap: the second would take the lines from the first, and whichever ends first would
// remove the sink for both.
class CapturedLog {
 public:
  CapturedLog() {
    // The view is copied into a string because nothing promises that its characters outlive the
    // call. The lambda keeps this, so the object has to stay where it was built.
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // Takes the lambda out before lines_ is destroyed; a later log line would otherwise write into a
  // dead object.
  ~CapturedLog() { log::SetSink(nullptr); }
  // Joins the pieces with nothing between them. Tests that search for a text ending in "\n"
  // therefore rely on the logger passing the line end to the sink.
  std::string All() const {
    std::string all;
    for (const auto& l : lines_) all += l;
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

// Splits at "\n" and drops it. A final "\n" adds no empty line, while blank lines inside the text
// are kept: "a\n\nb\n" gives "a", "" and "b". An empty text gives no lines.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Builds the built-in configuration anew on each call, so no case sees what an earlier one
// changed. The text needs no closing "%%"; the end of the stream ends the record too.
Config ReadOverDefault(const std::string& text) {
  std::istringstream in(text);
  return Default().Read(in);
}

// Checks the text itself rather than what is decoded from it, because spacing, order and blank
// lines leave no trace in a Config.
TEST(BuiltInText, IsOneRecordOfTheDocumentedShape) {
  std::vector<std::string> lines = Lines(BuiltInText());
  // Has to stop the test when it fails, as the checks below index lines up to 25 directly.
  ASSERT_EQ(lines.size(), 26u) << BuiltInText();
  EXPECT_EQ(lines[0], "// Built-in configuration");

  // In the order of the text: field i stands on line i + 1, after the heading comment.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"Server.Host", "127.0.0.1"},  {"Server.Port", "4001"},
      {"Server.IdleTimeout", "10m"}, {"Server.MaxPlayers", "1024"},
      {"Stats.Rate", "10s"},         {"Inventory.CrowdSize", "11"},
      {"Login.AccountLength", "10"}, {"Login.PasswordLength", "10"},
      {"Login.SaltLength", "32"},    {"Login.Timeout", "1m"},
  };
  // Byte offset at which the first field's value starts; the other values have to start there too.
  // The longest key, Login.PasswordLength, has 20 characters, so with two tabs and a colon before
  // the mandatory space the column is at least 24.
  size_t valueColumn = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& line = lines[1 + i];
    const auto& [key, value] = fields[i];
    SCOPED_TRACE(line);
    // These two checks stop the test on failure because the column arithmetic below holds only for
    // a line that has this key in front and this value at its end.
    ASSERT_TRUE(line.starts_with("\t\t" + key + ":"));
    ASSERT_TRUE(line.ends_with(" " + value));
    size_t column = line.size() - value.size();
    if (i == 0) valueColumn = column;
    EXPECT_EQ(column, valueColumn) << "values are not aligned";
    // Searches from just behind the colon, past two tabs and the key, and must arrive at the
    // value, so only spaces may stand between. For Server.Host the search starts at 2 + 11 + 1 =
    // 14.
    EXPECT_EQ(line.find_first_not_of(' ', 2 + key.size() + 1), column);
  }
  // The first blank line separates the fields from the free text; the second already belongs to
  // the greeting, which is why the greeting starts with a line break.
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], "");
  EXPECT_FALSE(lines[13].empty());  // the credit line
  EXPECT_EQ(lines[14], "");
  // The four banner lines: four spaces and the 7 characters of [GREEN] fill offsets 0 to 10, one
  // green character stands at 11, [WHITE] fills 12 to 18, and at least one more character has to
  // follow from 19.
  for (int i = 15; i < 19; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(lines[i].starts_with("    [GREEN]"));
    EXPECT_EQ(lines[i].substr(12, 7), "[WHITE]");
    EXPECT_GT(lines[i].size(), 19u);
  }
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[20], "[YELLOW]Welcome to Tarnvel![RESET]");
  EXPECT_EQ(lines[21], "");
  EXPECT_TRUE(lines[22].starts_with("New here?"));
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(lines[25], "%%");
}

// Values come from three places: the built-in text (Server.Port), the member initialisers for
// settings the text leaves out (Server.Autosave), and Default itself for Server.DataPath.
TEST(Default, HasTheBuiltInValuesAndZeroForTheRest) {
  Config c = Default();
  EXPECT_EQ(c.Server.Host, "127.0.0.1");
  EXPECT_EQ(c.Server.Port, "4001");
  EXPECT_EQ(c.Server.IdleTimeout, 10min);
  EXPECT_EQ(c.Server.MaxPlayers, 1024);
  EXPECT_FALSE(c.Server.LogClient);
  EXPECT_EQ(c.Server.Autosave, 5min);
  EXPECT_EQ(c.Server.ShutdownTimeout, 10s);
  EXPECT_EQ(c.Server.DataPath, "../data");
  EXPECT_EQ(c.Quota.Slots, 0);
  EXPECT_EQ(c.Quota.Window, 0s);
  EXPECT_EQ(c.Stats.Rate, 10s);
  EXPECT_FALSE(c.Stats.GC);
  EXPECT_EQ(c.Inventory.CrowdSize, 11);
  EXPECT_EQ(c.Login.AccountLength, 10);
  EXPECT_EQ(c.Login.PasswordLength, 10);
  EXPECT_EQ(c.Login.SaltLength, 32);
  EXPECT_EQ(c.Login.Timeout, 1min);
  EXPECT_TRUE(c.Login.Takeover);
  EXPECT_EQ(c.TLS.Port, "");
  EXPECT_EQ(c.TLS.HandshakeTimeout, 10s);
  EXPECT_FALSE(c.Debug.LongLog || c.Debug.Panic || c.Debug.Events ||
               c.Debug.Things || c.Debug.Quota);
}

// Follows the same free text through the reader: tags have become escape sequences and the line
// structure is kept.
TEST(Default, GreetingIsTheFreeTextColourised) {
  const std::string& g = Default().Greeting;
  EXPECT_TRUE(g.starts_with("\n")) << g;
  // Yellow is escape code 33 and reset is 0. The line breaks on both sides show that the blank
  // lines around the welcome survive.
  EXPECT_THAT(g, HasSubstr("\n\n\x1b[33mWelcome to Tarnvel!\x1b[0m\n\n"));
  // A new player learns how to begin.
  EXPECT_THAT(g, HasSubstr("Press enter at the account prompt to create"));
  EXPECT_TRUE(g.ends_with("type COMMANDS to see what you can do.\n")) << g;
  EXPECT_THAT(g, HasSubstr("\n\n    \x1b[32mT\x1b[37m"));
  // Looks for the closing bracket because the escape sequences themselves contain "[", so
  // searching for the opening one would always find something.
  EXPECT_EQ(g.find(']'), std::string::npos) << "a colour tag survived: " << g;
  EXPECT_EQ(Lines(g).size(), 12u);
}

// A bare 0 is accepted without a unit, which matters because 0 is how autosave is switched off.
// Units can be combined: 1m30s is 60 + 30 = 90 seconds.
TEST(Read, AutosaveAndShutdownTimeoutAreDurations) {
  Config c =
      ReadOverDefault("Server.Autosave: 0\nServer.ShutdownTimeout: 1m30s\n");
  EXPECT_EQ(c.Server.Autosave, 0s);
  EXPECT_EQ(c.Server.ShutdownTimeout, 90s);
}

// Compares with Default instead of literals, so changing a built-in value does not break this
// test.
TEST(Read, OneKeyKeepsEveryOtherBuiltInValue) {
  Config builtIn = Default();
  Config c = ReadOverDefault("Server.Port: 4002\n");
  EXPECT_EQ(c.Server.Port, "4002");
  EXPECT_EQ(c.Server.Host, builtIn.Server.Host);
  EXPECT_EQ(c.Server.IdleTimeout, builtIn.Server.IdleTimeout);
  EXPECT_EQ(c.Login.SaltLength, builtIn.Login.SaltLength);
  EXPECT_EQ(c.Stats.Rate, builtIn.Stats.Rate);
  EXPECT_EQ(c.Greeting, builtIn.Greeting);
  EXPECT_EQ(c.Server.DataPath, builtIn.Server.DataPath);
}

// Each case is a file and the one field it must change.
TEST(Read, DecodesEveryKeyWithItsCodec) {
  // A predicate per case lets fields of different types share one table.
  struct Case {
    std::string text;
    std::function<bool(const Config&)> holds;
  };
  // Some cases also fix a rule of the format. Keys match in any case (QUOTA.SLOTS), only the first
  // colon splits key from value and outer spaces go (Server.Host), and a boolean key with no value
  // means true (Debug.LongLog). Stats.Rate turns 1500ms into 2s while Login.MinTimeout keeps the
  // fraction. Booleans that are true by default are tested with false, since true would prove
  // nothing.
  const std::vector<Case> cases = {
      {"server.port: 4003",
       [](const Config& c) { return c.Server.Port == "4003"; }},
      {"Server.Host:   ::1  ",
       [](const Config& c) { return c.Server.Host == "::1"; }},
      {"Server.IdleTimeout: 1m30s",
       [](const Config& c) { return c.Server.IdleTimeout == 90s; }},
      {"Server.MaxPlayers: 7",
       [](const Config& c) { return c.Server.MaxPlayers == 7; }},
      {"Server.Threads: 3",
       [](const Config& c) { return c.Server.Threads == 3; }},
      {"Server.LogClient: true",
       [](const Config& c) { return c.Server.LogClient; }},
      {"Server.Layout: plain",
       [](const Config& c) { return c.Server.Layout == "PLAIN"; }},
      {"Telnet.GMCP: false", [](const Config& c) { return !c.Telnet.GMCP; }},
      {"Telnet.MSSP: false", [](const Config& c) { return !c.Telnet.MSSP; }},
      {"Telnet.CHARSET: false",
       [](const Config& c) { return !c.Telnet.CHARSET; }},
      {"Telnet.MCCP2: false", [](const Config& c) { return !c.Telnet.MCCP2; }},
      {"MSSP.Contact: admin@example.org",
       [](const Config& c) { return c.MSSP.Contact == "admin@example.org"; }},
      {"MSSP.Location: Germany",
       [](const Config& c) { return c.MSSP.Location == "Germany"; }},
      {"QUOTA.SLOTS: 5", [](const Config& c) { return c.Quota.Slots == 5; }},
      {"Quota.Window: 2m",
       [](const Config& c) { return c.Quota.Window == 120s; }},
      {"Stats.Rate: 1500ms",
       [](const Config& c) { return c.Stats.Rate == 2s; }},
      {"Stats.GC: T", [](const Config& c) { return c.Stats.GC; }},
      {"Inventory.CrowdSize: 3",
       [](const Config& c) { return c.Inventory.CrowdSize == 3; }},
      {"Login.AccountLength: 4",
       [](const Config& c) { return c.Login.AccountLength == 4; }},
      {"Login.PasswordLength: 12",
       [](const Config& c) { return c.Login.PasswordLength == 12; }},
      {"Login.SaltLength: 16",
       [](const Config& c) { return c.Login.SaltLength == 16; }},
      {"Login.Timeout: 45s",
       [](const Config& c) { return c.Login.Timeout == 45s; }},
      {"Login.Takeover: false",
       [](const Config& c) { return !c.Login.Takeover; }},
      {"Login.MaxPending: 7",
       [](const Config& c) { return c.Login.MaxPending == 7; }},
      {"Login.MaxPendingPerAddress: 0",
       [](const Config& c) { return c.Login.MaxPendingPerAddress == 0; }},
      {"Login.EarlyRefusal: 10:50:20",
       [](const Config& c) { return c.Login.EarlyRefusal == "10:50:20"; }},
      {"Login.MinTimeout: 1500ms",
       [](const Config& c) { return c.Login.MinTimeout == 1500ms; }},
      {"TLS.Port: 4443", [](const Config& c) { return c.TLS.Port == "4443"; }},
      {"TLS.Certificate: tls/c.pem",
       [](const Config& c) { return c.TLS.Certificate == "tls/c.pem"; }},
      {"TLS.Key: /etc/k.pem",
       [](const Config& c) { return c.TLS.Key == "/etc/k.pem"; }},
      {"TLS.HandshakeTimeout: 3s",
       [](const Config& c) { return c.TLS.HandshakeTimeout == 3s; }},
      {"Debug.LongLog:", [](const Config& c) { return c.Debug.LongLog; }},
      {"Debug.Panic: 1", [](const Config& c) { return c.Debug.Panic; }},
      {"Debug.Events: True", [](const Config& c) { return c.Debug.Events; }},
      {"Debug.Things: true", [](const Config& c) { return c.Debug.Things; }},
      {"Debug.Quota: TRUE", [](const Config& c) { return c.Debug.Quota; }},
      {"Web.Host: ::1", [](const Config& c) { return c.Web.Host == "::1"; }},
      {"web.port: 4080", [](const Config& c) { return c.Web.Port == "4080"; }},
      {"Web.Origins: http://a:1 http://b:2",
       [](const Config& c) {
         // The list stays one string, with its inner space and the colons of the addresses
         // untouched.
         return c.Web.Origins == "http://a:1 http://b:2";
       }},
      {"Web.Dir: /srv/web",
       [](const Config& c) { return c.Web.Dir == "/srv/web"; }},
      {"Web.Timeout: 3s", [](const Config& c) { return c.Web.Timeout == 3s; }},
      {"Web.MaxPerAddress: 4",
       [](const Config& c) { return c.Web.MaxPerAddress == 4; }},
      {"Server.TrustedProxies: 127.0.0.1 10.0.0.0/8",
       [](const Config& c) {
         return c.Server.TrustedProxies == "127.0.0.1 10.0.0.0/8";
       }},
      {"Metrics.Host: 10.0.0.5",
       [](const Config& c) { return c.Metrics.Host == "10.0.0.5"; }},
      {"Metrics.Port: 9100",
       [](const Config& c) { return c.Metrics.Port == "9100"; }},
      {"Greeting: [RED]Hi",
       [](const Config& c) { return c.Greeting == "\x1b[31mHi"; }},
  };
  for (const Case& tc : cases) {
    // The text is printed on failure because the predicate alone would only say that something was
    // false. The loop goes on, so one run shows every failing key.
    EXPECT_TRUE(tc.holds(ReadOverDefault(tc.text + "\n"))) << tc.text;
  }
}

// The blank line after the fields is dropped, and so is the line break before "%%". Blank lines
// and leading spaces inside the text stay.
TEST(Read, FreeTextGreetingKeepsLinesAndConvertsTags) {
  Config c = ReadOverDefault(
      "Server.Port: 4005\n"
      "\n"
      "[RED]Hello[RESET]\n"
      "\n"
      "  indented [BGBLUE]line\n"
      "%%\n");
  EXPECT_EQ(c.Greeting, "\x1b[31mHello\x1b[0m\n\n  indented \x1b[44mline");
  EXPECT_EQ(c.Server.Port, "4005");
}

// Records add up key by key instead of replacing one another: Server.Port ends as 5001 from the
// second record, while Login.Timeout keeps the 2m of the first, as the second does not name it.
// The misspelt Server.Prot must not disturb either.
TEST(Read, LastRecordWinsAndUnknownKeysAreIgnored) {
  Config c = ReadOverDefault(
      "Server.Port: 5000\n"
      "Server.Prot: 6000\n"
      "Login.Timeout: 2m\n"
      "%%\n"
      "Server.Port: 5001\n"
      "Something.Else: x\n"
      "%%\n");
  EXPECT_EQ(c.Server.Port, "5001");
  EXPECT_EQ(c.Login.Timeout, 2min);
  EXPECT_EQ(c.Server.Host, "127.0.0.1");
}

// A bad value does not leave the built-in one in place: MaxPlayers becomes 0, not 1024. For
// Stats.GC the fallback equals the built-in false, so only the log message shows that "yes" was
// rejected.
TEST(Read, InvalidValueIsLoggedAndGivesTheFallback) {
  CapturedLog log;
  Config c = ReadOverDefault("Server.MaxPlayers: many\nStats.GC: yes\n");
  EXPECT_EQ(c.Server.MaxPlayers, 0);
  EXPECT_FALSE(c.Stats.GC);
  EXPECT_THAT(log.All(), HasSubstr("Integer field has invalid value \"many\""));
  EXPECT_THAT(log.All(), HasSubstr("Boolean field has invalid value \"yes\""));
}

// The rule works on the text of the value alone. Without a final "/" a path is taken as a file
// name even if it looks like a directory, and only a name with no "/" at all moves to ../data:
// "my.trj" does, "game//data/./my.trj" does not.
TEST(ResolvePath, ValuesOfTarnvelDir) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "../data/config.trj"},
      {"/srv/game/data/", "/srv/game/data/config.trj"},
      {"/srv/game/data/my.trj", "/srv/game/data/my.trj"},
      {"/srv/game/data", "/srv/game/data"},
      {"my.trj", "../data/my.trj"},
      {"game//data/./my.trj", "game/data/my.trj"},
      {"/", "/config.trj"},
      {"./", "config.trj"},
  };
  Config c = Default();
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(c.resolvePath(in), want) << "TARNVEL_DIR=\"" << in << "\"";
  }
}

// GoogleTest builds a new fixture for each test, so every test has its own dir_ and files written
// by one are not seen through another's.
class LoadTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& name, const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a test loads it.
    std::ofstream(dir_.File(name)) << text;
  }
  // Inside the fixture's tests this hides the free function Dir that the LoadShipped tests call
  // with a path.
  std::string Dir() const { return dir_.Path(); }

  test::TempDir dir_{"config"};
};

// The directory is reported without the final "/" it was given with, and the logged path has a
// single separator. The greeting shows that settings missing from the file keep their built-in
// values.
TEST_F(LoadTest, DirectoryEndingInSeparatorUsesItsConfigFile) {
  WriteFile("config.trj", "Server.Port: 4010\n");
  CapturedLog log;
  auto c = Default().Load(Dir() + "/");
  // Stops here on failure, since reading through an expected that holds an error is undefined.
  ASSERT_TRUE(c.has_value()) << c.error().ToString();
  EXPECT_EQ(c->Server.Port, "4010");
  EXPECT_EQ(c->Server.DataPath, Dir());
  EXPECT_EQ(c->Greeting, Default().Greeting);
  EXPECT_THAT(log.All(), HasSubstr("Using configuration file: " + Dir() +
                                   "/config.trj\n"));
}

TEST_F(LoadTest, FileNameIsUsedAsGiven) {
  WriteFile("my.trj", "Server.Port: 4011\n");
  auto c = Default().Load(Dir() + "/my.trj");
  ASSERT_TRUE(c.has_value()) << c.error().ToString();
  EXPECT_EQ(c->Server.Port, "4011");
  EXPECT_EQ(c->Server.DataPath, Dir());
}

TEST_F(LoadTest, MissingFileIsAnOpenError) {
  auto c = Default().Load(Dir() + "/nothing.trj");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().ToString(),
            "open " + Dir() + "/nothing.trj: No such file or directory");
}

// Opening a directory for reading succeeds and only the read fails, hence "read" rather than
// "open" in the message. FromFlag accepts the same kind of path.
TEST_F(LoadTest, DirectoryWithoutSeparatorIsOpenedAsAFile) {
  std::filesystem::create_directories(dir_.File("data"));
  auto c = Default().Load(Dir() + "/data");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().ToString(), "read " + Dir() + "/data: Is a directory");
}

TEST_F(LoadTest, FromEnvironment) {
  WriteFile("config.trj", "Server.Port: 4012\n");
  {
    CapturedLog log;
    auto none = FromEnvironment("NONE");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->Server.Port, "4001");
    EXPECT_EQ(none->Server.DataPath, "../data");
    EXPECT_THAT(log.All(),
                HasSubstr("Found enviroment variable TARNVEL_DIR: NONE\n"));
    EXPECT_THAT(log.All(), HasSubstr("Using built-in configuration\n"));
    EXPECT_THAT(log.All(), Not(HasSubstr("Using configuration file")));
  }
  // Kept in a named string so that the pointer from c_str stays valid during the call.
  std::string value = Dir() + "/";
  auto set = FromEnvironment(value.c_str());
  ASSERT_TRUE(set.has_value()) << set.error().ToString();
  EXPECT_EQ(set->Server.Port, "4012");
  EXPECT_EQ(set->Server.DataPath, Dir());

  CapturedLog log;
  // Nothing is asserted about the result, because ../data is relative to the directory the test
  // runs in. The log shows which path was chosen.
  auto unset = FromEnvironment(nullptr);
  EXPECT_THAT(log.All(), Not(HasSubstr("Found enviroment variable")));
  EXPECT_THAT(log.All(),
              HasSubstr("Using configuration file: ../data/config.trj\n"));
}

// The port identifies the source: 4013 is config.trj, 4014 is other.trj and 4001 is the built-in
// text, where DataPath stays ../data.
TEST_F(LoadTest, FromFlagTakesADirectoryWithOrWithoutSeparator) {
  WriteFile("config.trj", "Server.Port: 4013\n");
  WriteFile("other.trj", "Server.Port: 4014\n");
  struct Case {
    std::string value, port;
  };
  const Case cases[] = {
      {Dir(), "4013"},
      {Dir() + "/", "4013"},
      {Dir() + "/other.trj", "4014"},
      {"NONE", "4001"},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    auto got = FromFlag(c.value);
    ASSERT_TRUE(got.has_value()) << c.value << ": " << got.error().ToString();
    EXPECT_EQ(c.port, got->Server.Port) << c.value;
    EXPECT_EQ(c.value == "NONE" ? "../data" : Dir(), got->Server.DataPath)
        << c.value;
    // FromFlag shares its meaning with FromEnvironment but must not announce a variable that was
    // never read.
    EXPECT_THAT(log.All(), Not(HasSubstr("TARNVEL_DIR"))) << c.value;
  }
  // A path that names no existing directory is taken as a file, so the error carries the path as
  // given, with no config.trj added.
  auto missing = FromFlag(Dir() + "/nothing.trj");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().ToString(),
            "open " + Dir() + "/nothing.trj: No such file or directory");
}

TEST(LoadShipped, DataConfigGivesTheBuiltInConfiguration) {
  // This file is src/config/config_test.cc; the shipped data is in data/.
  const std::string dataDir = Clean(Dir(__FILE__) + "/../../data");
  auto shipped = Default().Load(dataDir + "/");
  ASSERT_TRUE(shipped.has_value()) << shipped.error().ToString();
  Config builtIn = Default();
  EXPECT_EQ(shipped->Server.Host, builtIn.Server.Host);
  EXPECT_EQ(shipped->Server.Port, builtIn.Server.Port);
  EXPECT_EQ(shipped->Server.IdleTimeout, builtIn.Server.IdleTimeout);
  EXPECT_EQ(shipped->Server.MaxPlayers, builtIn.Server.MaxPlayers);
  EXPECT_EQ(shipped->Server.Autosave, builtIn.Server.Autosave);
  EXPECT_EQ(shipped->Server.ShutdownTimeout, builtIn.Server.ShutdownTimeout);
  EXPECT_EQ(shipped->Server.Layout, builtIn.Server.Layout);
  EXPECT_EQ(shipped->Stats.Rate, builtIn.Stats.Rate);
  EXPECT_EQ(shipped->Inventory.CrowdSize, builtIn.Inventory.CrowdSize);
  EXPECT_EQ(shipped->Login.AccountLength, builtIn.Login.AccountLength);
  EXPECT_EQ(shipped->Login.PasswordLength, builtIn.Login.PasswordLength);
  EXPECT_EQ(shipped->Login.SaltLength, builtIn.Login.SaltLength);
  EXPECT_EQ(shipped->Login.Timeout, builtIn.Login.Timeout);
  EXPECT_EQ(shipped->Login.MaxPending, builtIn.Login.MaxPending);
  EXPECT_EQ(shipped->Login.MaxPendingPerAddress,
            builtIn.Login.MaxPendingPerAddress);
  EXPECT_EQ(shipped->Login.EarlyRefusal, builtIn.Login.EarlyRefusal);
  EXPECT_EQ(shipped->Login.MinTimeout, builtIn.Login.MinTimeout);
  EXPECT_EQ(shipped->Quota.Slots, 0);
  EXPECT_EQ(shipped->Quota.Window, 0s);
  // TLS stays off until a port is given.
  EXPECT_EQ(shipped->TLS.Port, "");
  EXPECT_EQ(shipped->TLS.HandshakeTimeout, builtIn.TLS.HandshakeTimeout);
  EXPECT_EQ(shipped->Telnet.GMCP, builtIn.Telnet.GMCP);
  EXPECT_EQ(shipped->Telnet.MSSP, builtIn.Telnet.MSSP);
  EXPECT_EQ(shipped->Telnet.CHARSET, builtIn.Telnet.CHARSET);
  EXPECT_EQ(shipped->Telnet.MCCP2, builtIn.Telnet.MCCP2);
  EXPECT_EQ(shipped->MSSP.Name, builtIn.MSSP.Name);
  EXPECT_EQ(shipped->MSSP.Language, builtIn.MSSP.Language);
  EXPECT_EQ(shipped->Greeting, builtIn.Greeting);
  // The one setting here that has to differ from the built-in value, as it follows the file that
  // was loaded.
  EXPECT_EQ(shipped->Server.DataPath, dataDir);
}

// Reads the raw text, because a key missing from the file would simply keep its built-in value and
// go unnoticed in a loaded Config.
TEST(LoadShipped, EveryKeyIsThereWithACommentAbove) {
  auto text = ReadFile(Clean(Dir(__FILE__) + "/../../data/config.trj"));
  ASSERT_TRUE(text.has_value()) << text.error().ToString();
  const std::vector<std::string> lines = Lines(*text);
  for (const char* key : {"Server.Host",
                          "Server.Port",
                          "Server.IdleTimeout",
                          "Server.MaxPlayers",
                          "Server.LogClient",
                          "Server.Layout",
                          "Server.Threads",
                          "Quota.Slots",
                          "Quota.Window",
                          "Stats.Rate",
                          "Stats.GC",
                          "Inventory.CrowdSize",
                          "Login.AccountLength",
                          "Login.PasswordLength",
                          "Login.SaltLength",
                          "Login.Timeout",
                          "Login.MaxPending",
                          "Login.MaxPendingPerAddress",
                          "Login.EarlyRefusal",
                          "Login.MinTimeout",
                          "TLS.Port",
                          "TLS.Certificate",
                          "TLS.Key",
                          "TLS.HandshakeTimeout",
                          "Debug.LongLog",
                          "Debug.Panic",
                          "Debug.Events",
                          "Debug.Things",
                          "Debug.Quota",
                          "Web.Host",
                          "Web.Port",
                          "Web.Origins",
                          "Web.Dir",
                          "Web.Timeout",
                          "Web.MaxPerAddress",
                          "Metrics.Host",
                          "Metrics.Port",
                          "Server.TrustedProxies",
                          "Telnet.GMCP",
                          "Telnet.MSSP",
                          "Telnet.CHARSET",
                          "Telnet.MCCP2",
                          "MSSP.Name",
                          "MSSP.Contact",
                          "MSSP.Website",
                          "MSSP.Language",
                          "MSSP.Location"}) {
    auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) {
      // The colon keeps a key from matching a longer one: Login.MaxPending must not be satisfied
      // by the line of Login.MaxPendingPerAddress. Keys have to start the line and match in case
      // here, which is stricter than the reader.
      return l.starts_with(std::string(key) + ":");
    });
    ASSERT_NE(line, lines.end()) << key << " is missing";
    // A key on the very first line has nothing above it, and stepping back from begin would be
    // undefined, so the test stops first.
    ASSERT_NE(line, lines.begin());
    EXPECT_TRUE(std::prev(line)->starts_with("// "))
        << key << " has no comment";
  }
}

}  // namespace
}  // namespace tarnvel::config
