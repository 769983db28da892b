/*
 * Runs administrative and informational commands as the player Bob and compares the text he
 * receives, character by character where the layout matters. A test sets up things around him,
 * gives him a permission list where the command needs one, and feeds a line either through Run,
 * which returns the answer, or through a state of its own, whose output is collected with Told.
 * Log output is read back with Logged. The profiling tests also move the process into a temporary
 * directory, and which of them are built depends on TARNVEL_TCMALLOC.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/state.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "text/color.h"

namespace tarnvel::core {
namespace {

using test::Echo;
using test::Notice;
using test::Refused;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One visible character that takes three bytes in UTF-8, so byte counts taken on raw output do not
// equal screen columns. Soft turns each one into a single space before widths are measured.
constexpr std::string_view kHard = "\xE2\x90\xA0";

// Works on its by-value copy, so the caller's text stays as it was. The pattern must hold the same
// bytes as kHard. Ordinary spaces already in the text can't be told from converted ones
// afterwards, so checks that only hard spaces were used have to look at the raw text.
std::string Soft(std::string text) {
  RE2::GlobalReplace(&text, "\xE2\x90\xA0", " ");
  return text;
}

// Cuts at each line feed and keeps empty pieces. The loop runs while start <= size, so text ending
// in a line feed yields a final empty piece: "a\n" has size 2, gives "a", then start is 2 and
// gives "". Empty text gives one empty piece.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Places Bob in a location of his own with no permissions set here; a test that needs them sets
// AnyKey::Permissions itself.
class AdminTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    hall = Location("Hall", "A big hall.");
    bob = Player("Bob", hall);
  }
  // The fixture's own pointers are dropped before the base class tears the world down, so they
  // hold nothing while it does so.
  void TearDown() override {
    hall = bob = nullptr;
    GameTest::TearDown();
  }

  // Repeats the word as the player typed it: Refusal("#DUMP") is the refusal "You don't have
  // permission to use #DUMP."
  std::string Refusal(std::string_view word) {
    return Refused("You don't have permission to use ") + std::string(word) +
           ".";
  }

  ThingPtr hall, bob;
};

// The words of the command table that a player can type: those with a
// handler, other than the empty word and the scripted "$" words.
std::set<std::string> TypeableWords() {
  // The set both removes words that occur in several rows and sorts the rest, which gives the
  // ascending order that the columns are compared with.
  std::set<std::string> words;
  for (const CommandRow& row : commandTable()) {
    if (row.handler == nullptr) continue;
    for (std::string_view w : row.words) {
      if (!w.empty() && !w.starts_with('$')) words.emplace(w);
    }
  }
  return words;
}

TEST_F(AdminTest, CommandsListsEveryTypeableWordDownSevenHardSpacedColumns) {
  const std::string head = "\nCommands currently available:\n\n";
  const std::string out = Run(bob, "COMMANDS");
  ASSERT_THAT(out, StartsWith(head)) << out;
  std::vector<std::string> rows = Split(out.substr(head.size()));
  // Every row ends with a line feed, so the text ends with an empty piece.
  EXPECT_EQ("", rows.back());
  rows.pop_back();

  // Cells of two hard spaces and the word padded with hard spaces to nine.
  const size_t cell = 11;
  std::vector<std::vector<std::string>> cells;
  for (const std::string& row : rows) {
    // Checked on the raw row, because after Soft an ordinary space would look like a hard one.
    EXPECT_EQ(std::string::npos, row.find(' ')) << row;
    const std::string soft = Soft(row);
    // A cell is 11 bytes only after Soft, since each hard space is three bytes in the raw row.
    // These are assertions because the slicing below relies on whole cells.
    ASSERT_EQ(0u, soft.size() % cell) << soft;
    ASSERT_LE(soft.size() / cell, 7u) << soft;
    auto& line = cells.emplace_back();
    for (size_t at = 0; at < soft.size(); at += cell) {
      const std::string c = soft.substr(at, cell);
      ASSERT_TRUE(RE2::FullMatch(c, "  [^ ]+ *")) << "[" << c << "]";
      // The search starts behind the two leading spaces: for "  LOOK" padded to 11 it finds
      // position 6, and 6 - 2 gives the length 4. A word of nine letters has no space behind it,
      // so find returns npos, and substr then simply takes everything up to the end.
      line.push_back(c.substr(2, c.find(' ', 2) - 2));
    }
  }
  // The words run down the columns in ascending order, over one row more
  // than a seventh of them fill.
  const std::set<std::string> typeable = TypeableWords();
  const std::vector<std::string> words(typeable.begin(), typeable.end());
  // The extra row appears even when the words divide evenly: 14 words give 14 / 7 + 1 = 3 rows, as
  // 15 words do.
  ASSERT_EQ(words.size() / 7 + 1, cells.size()) << out;
  std::vector<std::string> downTheColumns;
  // Reads the grid back column by column. Rows near the bottom may be shorter, so a column that a
  // row doesn't reach is skipped instead of indexed.
  for (size_t column = 0; column < 7; ++column) {
    for (const auto& line : cells) {
      if (column < line.size()) downTheColumns.push_back(line[column]);
    }
  }
  EXPECT_EQ(words, downTheColumns);
}

TEST_F(AdminTest, VersionNamesTheReleaseAndTheCompiler) {
  // FullMatch covers the whole answer, and "." does not match a line feed in RE2 by default, so
  // beyond the leading line feed the answer must be a single line.
  EXPECT_TRUE(RE2::FullMatch(
      Run(bob, "VERSION"),
      R"(\nVersion: \d+\.\d+\.\d+, built with: \S+ [^ ]+.* \(\S+\))"))
      << Run(bob, "VERSION");
}

TEST_F(AdminTest, HistoryShowsTheThreeMostRecentCommands) {
  // One state handles all the lines, so that each command is added to what went before.
  state s = NewState(bob);
  const std::string head =
      text::Colorize("\n[GREEN]Your three most recent commands:[RESET]");
  s.Parse("/HISTORY");
  // With nothing recorded yet the three places are still listed, each with empty text behind its
  // marks.
  EXPECT_EQ(Echo("/HISTORY") + head + "\n    !: \n   !!: \n  !!!: ", Told(bob));
  s.Parse("look");
  s.Parse("sneeze");
  s.Parse("say one two");
  // Discards the answers to the three commands, so that the next Told holds only the reply to
  // "/!".
  Told(bob);
  s.Parse("/!");
  EXPECT_EQ(
      Echo("/!") + head + "\n    !: say one two\n   !!: sneeze\n  !!!: look",
      Told(bob));
  // Neither form is kept in the history itself.
  s.Parse("/HISTORY");
  // The list is the same as after "/!", although two history requests have been made by now.
  EXPECT_THAT(Told(bob), ::testing::EndsWith("\n    !: say one two\n   !!: "
                                             "sneeze\n  !!!: look"));
}

// A permitted command is recognised by its complaint about a missing argument, and a refused one
// by the permission message. Each command's permission opens that command alone, ADMIN opens all
// three, and unrelated entries such as PLAYER open none. "#DUMP @" without permission shows that a
// valid argument doesn't change the refusal.
TEST_F(AdminTest, PermissionOfTheAdministratorCommands) {
  const std::string noDump = Notice("What did you want to dump?");
  const std::string noSub =
      Notice("#DEBUG requires a sub-command: CPUPROF|MEMPROF|PANIC");
  struct Case {
    std::vector<std::string> permissions;
    std::string line, want;
  } cases[] = {
      {{}, "#DUMP", Refusal("#DUMP")},
      {{}, "#LDUMP", Refusal("#LDUMP")},
      {{}, "#DEBUG", Refusal("#DEBUG")},
      {{}, "#DUMP @", Refusal("#DUMP")},
      {{"#DUMP"}, "#DUMP", noDump},
      {{"#DUMP"}, "#LDUMP", Refusal("#LDUMP")},
      {{"#DUMP"}, "#DEBUG", Refusal("#DEBUG")},
      {{"#LDUMP"}, "#LDUMP", noDump},
      {{"#LDUMP"}, "#DUMP", Refusal("#DUMP")},
      {{"#DEBUG"}, "#DEBUG", noSub},
      {{"PLAYER", "#GOTO"}, "#DUMP", Refusal("#DUMP")},
      {{"ADMIN"}, "#DUMP", noDump},
      {{"ADMIN"}, "#LDUMP", noDump},
      {{"ADMIN"}, "#DEBUG", noSub},
  };
  for (const Case& c : cases) {
    // Set puts this case's list in place of the previous one, so the cases don't depend on their
    // order.
    bob->Any.Set(AnyKey::Permissions, c.permissions);
    EXPECT_EQ(c.want, Run(bob, c.line))
        << c.line << " with " << ::testing::PrintToString(c.permissions);
  }
}

// Bob and the ball are both in the hall, so one dump of "@" must show all three. The words after
// "@" have no effect on the answer.
TEST_F(AdminTest, DumpOfHereShowsTheTreeWithHardSpaces) {
  bob->Any.Set(AnyKey::Permissions, {"#DUMP"});
  Item("ball", hall);
  const std::string out = Run(bob, "#DUMP @ ignored words");
  ASSERT_THAT(out, StartsWith("\nDUMP: " + hall->UID() + "\n`-" +
                              std::string(kHard) + "0x"))
      << out;
  const std::string header = "\nDUMP: " + hall->UID() + "\n";
  // The header itself has an ordinary space after "DUMP:", so the search begins behind it.
  EXPECT_EQ(std::string::npos, out.find(' ', header.size())) << out;
  EXPECT_THAT(Soft(out),
              HasSubstr(" *core.Thing - " + hall->UID() + " (Hall)\n"));
  EXPECT_THAT(Soft(out),
              HasSubstr(" *core.Thing - " + bob->UID() + " (Bob)\n"));
  EXPECT_THAT(Soft(out), HasSubstr(" (a ball)\n"));
  EXPECT_THAT(
      out, ::testing::EndsWith("`-" + std::string(kHard) + "Out" +
                               std::string(kHard) + "-" + std::string(kHard) +
                               "len:" + std::string(kHard) + "0\n"));
}

// The administrator's example: the tavern with two flags, one exit east and
// an origin that no longer exists, dumped from elsewhere by its UID. Map
// entries come in ascending key order, as the example lists them.
TEST_F(AdminTest, DumpOfALocationByUIDHasTheShapeOfTheExample) {
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  ThingPtr tavern = Location("the tavern", "A warm tavern.");
  tavern->SetFlag(IsKey::Start);
  ThingPtr street = Location("the street", "");
  Exit(tavern, RefKey::East, street);
  {
    // The thing is freed while Origin still refers to it, and the last local pointer goes at the
    // end of the block. The dump must then print the entry as nil instead of leaving it out.
    ThingPtr gone = NewThing();
    tavern->Ref.Set(RefKey::Origin, gone);
    gone->Free();
  }
  std::string out = Soft(Run(bob, "#DUMP " + tavern->UID()));
  // Addresses differ from run to run, so each becomes a fixed mark before the lines are compared
  // exactly.
  RE2::GlobalReplace(&out, "0x[0-9a-f]+", "0x?");
  const std::string& u = tavern->UID();
  // The flags are printed as 32 binary digits with the highest bit first, here with bits 11 and 5
  // set. The empty strings at both ends of the list come from the line feeds that open and close
  // the dump.
  EXPECT_THAT(
      Split(out),
      ::testing::ElementsAre(
          "", "DUMP: " + u, "`- 0x? *core.Thing - " + u + " (the tavern)",
          "   |- Is - 00000000000000000000100000100000 (Start|Location)",
          "   |- As - len: 3", "   |  |- [14] Description: \"A warm tavern.\"",
          "   |  |- [18] Name: \"the tavern\"",
          "   |  `- [27] UID: \"" + u + "\"", "   |- Any - len: 1",
          "   |  `- Alias:", "   |     `- [ 0] " + u, "   |- Events - len: 0",
          "   |- Int - len: 0", "   |- Ref - len: 2",
          "   |  |- [ 3] East: " + street->UID() + " (the street)",
          "   |  `- [12] Origin: nil", "   |- Who - len: 0",
          "   |- In - len: 0", "   `- Out - len: 0", ""));
}

// Covers three ways to name the target: a word for a carried thing, SELF, and the UID of a
// location Bob isn't in.
TEST_F(AdminTest, DumpFindsCarriedThingsSelfAndAnyLocationByUID) {
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  ThingPtr cup = Item("cup", bob);
  ThingPtr far = Location("Far away", "");
  struct Case {
    std::string line, uid;
  } cases[] = {
      {"#DUMP CUP", cup->UID()},
      {"#DUMP SELF", bob->UID()},
      {"#DUMP " + far->UID(), far->UID()},
  };
  for (const Case& c : cases) {
    const std::string out = Soft(Run(bob, c.line));
    EXPECT_THAT(out, StartsWith("\nDUMP: " + c.uid + "\n`- 0x")) << c.line;
    // The answer starts with a line feed, so piece 0 is empty, piece 1 is the header and piece 2
    // is the root of the tree.
    EXPECT_THAT(Split(out)[2],
                ::testing::EndsWith(" - " + c.uid + " (" +
                                    (c.uid == far->UID()   ? "Far away"
                                     : c.uid == bob->UID() ? "Bob"
                                                           : "a cup") +
                                    ")"))
        << c.line;
  }
  EXPECT_EQ(Refused("You see no 'FROG' to dump."), Run(bob, "#DUMP FROG"));
}

TEST_F(AdminTest, LDumpWritesTheTreeToTheLog) {
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  ThingPtr cup = Item("cup", bob);
  // Bob gets only the notice with the UID; the tree itself goes to the log.
  EXPECT_EQ(Notice("Dumped to log: ") + cup->UID(), Run(bob, "#LDUMP CUP"));
  auto lines = Logged("DUMP: " + cup->UID());
  ASSERT_EQ(1u, lines.size());
  // The whole tree, line feeds included, is one log record, and the UID of the player who asked
  // stands in brackets before it.
  EXPECT_THAT(lines[0], HasSubstr("[" + bob->UID() + "] DUMP: " + cup->UID() +
                                  "\n`- 0x"));
  EXPECT_THAT(lines[0],
              HasSubstr(" *core.Thing - " + cup->UID() + " (a cup)\n"));
  // Unlike the screen output, the log uses ordinary spaces.
  EXPECT_EQ(std::string::npos, lines[0].find(kHard));
}

// A dump reaches the screen and the log: neither may carry the account's
// password hash or salt, while every other attribute is shown as before.
TEST_F(AdminTest, DumpAndLDumpHidePasswordAndSalt) {
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  ThingPtr ann = Player("Ann", bob->Ref[RefKey::Where]);
  // The marks searched for below each sit in a different part of this value: its algorithm name,
  // its salt field and its final field. A partial leak would therefore show up too.
  const std::string hash =
      "$argon2id$v=19$m=19456,t=2,p=1$c2VjcmV0c2FsdA$SECRETHASHVALUE";
  ann->As.Set(AsKey::Password, hash);
  ann->As.Set(AsKey::Salt, "SECRETSALTVALUE");
  const std::string screen = Soft(Run(bob, "#DUMP ANN"));
  // The first character of the reply is cut off, so that the comparison starts at the colour code.
  ASSERT_EQ(text::Colorize("[YELLOW]Dumped to log: ") + ann->UID(),
            Run(bob, "#LDUMP ANN").substr(1));
  auto logged = Logged("DUMP: " + ann->UID());
  ASSERT_EQ(1u, logged.size());
  for (const std::string& out : {screen, logged[0]}) {
    EXPECT_THAT(out, HasSubstr("] Password: (hidden)\n")) << out;
    EXPECT_THAT(out, HasSubstr("] Salt: (hidden)\n")) << out;
    EXPECT_THAT(out, HasSubstr("] Name: \"Ann\"\n")) << out;
    for (std::string_view secret : {"SECRET", "argon2id", "c2VjcmV0"}) {
      EXPECT_EQ(std::string::npos, out.find(secret)) << secret << "\n" << out;
    }
  }
}

// An unknown sub-command or action gets an empty answer, while a known sub-command without an
// action gets the list of actions. No line here names a valid action, so the test needs no
// directory of its own.
TEST_F(AdminTest, DebugAnswers) {
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  struct Case {
    std::string line, want;
  } cases[] = {
      {"#DEBUG BOGUS", ""},
      {"#DEBUG CPUPROF",
       Notice("#DEBUG CPUPROF requires an action: ON|OFF|START|STOP|END")},
      {"#DEBUG MEMPROF",
       Notice("#DEBUG MEMPROF requires an action: ON|OFF|START|STOP|END")},
      {"#DEBUG CPUPROF BOGUS", ""},
      {"#DEBUG MEMPROF BOGUS", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
}

TEST_F(AdminTest, PanicFailsTheCommandAfterAnsweringAndFreesTheLock) {
  bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
  state s = NewState(bob);
  try {
    s.preParse("#DEBUG PANIC", false);
    // Reached only if preParse returns normally. An exception of another type isn't caught here
    // and fails the test as well.
    ADD_FAILURE() << "no failure raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("User panicked.", e.what());
  }
  // The answer must already have been delivered when the exception leaves preParse.
  EXPECT_EQ("\nYou panic!", Told(bob));
  // Asks for the lock once without waiting, so the result can be checked.
  std::unique_lock lock(BWL, std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

// Profiles are written into the working directory: each test runs in a
// directory of its own.
class ProfileTest : public AdminTest {
 protected:
  // The old directory has to be saved before the process moves, and Bob gets ADMIN here because
  // each profile test needs it.
  void SetUp() override {
    AdminTest::SetUp();
    bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
  }
  // Runs before the member dir_ is destroyed, so the process has left the temporary directory by
  // then.
  void TearDown() override {
    std::filesystem::current_path(old_);
    AdminTest::TearDown();
  }

  // Names are relative, so they refer to the temporary directory while a test runs. F_OK asks only
  // whether the file is there, not whether it can be read.
  static bool Exists(const char* name) { return access(name, F_OK) == 0; }

  // Returns the permission bits without the file type. A file that can't be examined gives 0,
  // which fails a comparison with 0660 instead of stopping the test.
  static mode_t Mode(const char* name) {
    struct stat st {};
    if (stat(name, &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  test::TempDir dir_{"profile"};
  std::filesystem::path old_;
};

#ifdef TARNVEL_TCMALLOC

// The cases must run in this order, since each depends on whether the one before left a profile
// running. ON and START are equivalent, as are OFF, STOP and END, and the second start shows that
// a stopped profile can be started again.
TEST_F(ProfileTest, CpuProfileRunsOnceAtATime) {
  struct Case {
    std::string line, want;
  } cases[] = {
      {"#DEBUG CPUPROF OFF", Refused("CPU profile not started.")},
      {"#DEBUG CPUPROF ON", Notice("CPU profile started.")},
      {"#DEBUG CPUPROF START", Refused("CPU profile already started.")},
      {"#DEBUG CPUPROF ON", Refused("CPU profile already started.")},
      {"#DEBUG CPUPROF STOP", Notice("CPU profile stopped.")},
      {"#DEBUG CPUPROF END", Refused("CPU profile not started.")},
      {"#DEBUG CPUPROF START", Notice("CPU profile started.")},
      {"#DEBUG CPUPROF END", Notice("CPU profile stopped.")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
  EXPECT_TRUE(Exists("cpuprof"));
  EXPECT_EQ(0660u, Mode("cpuprof"));
}

TEST_F(ProfileTest, MemoryProfileIsWrittenEvenWithoutStart) {
  EXPECT_EQ(Notice("Memory profile stopped."), Run(bob, "#DEBUG MEMPROF OFF"));
  EXPECT_TRUE(Exists("memprof"));
  EXPECT_EQ(0660u, Mode("memprof"));
  // Without this the later existence check would pass on the file left by the first half.
  std::filesystem::remove("memprof");

  EXPECT_EQ(Notice("Memory profile started."), Run(bob, "#DEBUG MEMPROF ON"));
  // A string of 100 characters is too long for the buffer inside std::string, so each of the 1000
  // copies allocates memory while the profile is on.
  std::vector<std::string> garbage(1000, std::string(100, 'x'));
  EXPECT_EQ(Notice("Memory profile stopped."), Run(bob, "#DEBUG MEMPROF STOP"));
  EXPECT_TRUE(Exists("memprof"));
  EXPECT_GT(std::filesystem::file_size("memprof"), 0u);
}

#else

// Starting and stopping get the same refusal, and neither leaves a file behind.
TEST_F(ProfileTest, ProfilingIsUnavailableWithoutTheProfilingAllocator) {
  const std::string none = Refused("Profiling is not available in this build.");
  for (std::string_view line : {"#DEBUG CPUPROF ON", "#DEBUG CPUPROF OFF",
                                "#DEBUG MEMPROF ON", "#DEBUG MEMPROF OFF"}) {
    EXPECT_EQ(none, Run(bob, line)) << line;
  }
  EXPECT_FALSE(Exists("cpuprof"));
  EXPECT_FALSE(Exists("memprof"));
}

#endif

}  // namespace
}  // namespace tarnvel::core
