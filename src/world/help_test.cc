#include "world/help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/bwl.h"
#include "core/command.h"
#include "core/help.h"
#include "log/log.h"
#include "world/check_passes.h"
#include "world/test_load.h"
#include "world/world.h"

namespace tarnvel::world {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kHelpFixture = std::string(TESTDATA_DIR) + "/help";

// Loads the help below a data directory with the commands registered, and
// keeps what was logged (without the date prefix) and how many warnings.
class HelpLoad : public ::testing::Test {
 protected:
  void TearDown() override {
    std::lock_guard lock(core::BWL);
    core::SetHelpTopics({});
  }

  int Load(const std::string& dataDir) {
    config::Config c;
    c.Server.DataPath = dataDir;
    Config(c);
    return Logging([] { return LoadHelp(); });
  }

  // The help pass of the checker; keeps its findings in lines.
  int Check() {
    Findings found;
    {
      std::lock_guard lock(core::BWL);
      core::RegisterCommandHandlers();
      CheckHelp(CheckInput({}), found);
    }
    lines.clear();
    for (const Finding& f : found) lines.push_back(ToString(f));
    return Count(found, Severity::kWarning);
  }

  template <typename F>
  int Logging(F f) {
    lines.clear();
    const int64_t before = log::Warnings();
    log::SetFormat(log::Format::kShort);
    log::SetSink([this](std::string_view line) {
      line.remove_prefix(std::min<size_t>(20, line.size()));
      if (line.ends_with('\n')) line.remove_suffix(1);
      lines.emplace_back(line);
    });
    int n = 0;
    {
      std::lock_guard lock(core::BWL);
      core::RegisterCommandHandlers();
      lines.clear();
      n = f();
    }
    log::SetSink(nullptr);
    warnings = log::Warnings() - before;
    return n;
  }

  std::vector<std::string> lines;
  int64_t warnings = 0;
};

TEST_F(HelpLoad, ReadsEveryTopicAndWarnsOfWhatItSkips) {
  const std::string dir = kHelpFixture + "/help/";
  EXPECT_EQ(3, Load(kHelpFixture));
  EXPECT_THAT(
      lines,
      ElementsAre(
          "Loading help from: " + dir + "*.trj",
          "Load error: read " + dir + "a_broken.trj: Is a directory",
          "load warning, help topic without a name, skipping: " + dir +
              "c_faults.trj",
          "load warning, help topic without text, skipping: EMPTY (" + dir +
              "c_faults.trj)",
          "load warning, help topic given twice, skipping: LOOK (" + dir +
              "c_faults.trj)",
          "load warning, help word taken by another topic, skipping: N of "
          "MAP (" +
              dir + "c_faults.trj)",
          "Loaded 3 help topics"));
  EXPECT_EQ(5, warnings);

  std::lock_guard lock(core::BWL);
  const std::vector<core::HelpTopic>& topics = core::HelpTopics();
  ASSERT_EQ(3u, topics.size());
  EXPECT_EQ("DIRECTIONS", topics[0].name);
  // An alias list may go on over lines; its own name is no alias.
  EXPECT_THAT(topics[0].aliases,
              ElementsAre("EXITS", "N", "NORTH", "S", "SOUTH"));
  EXPECT_THAT(topics[1].aliases, ElementsAre("L"));
  EXPECT_THAT(topics[2].aliases, ElementsAre("MAP2"));
  // Paragraphs become one line each for the client to fold to its width;
  // indented lines keep their breaks, and the gaps of their columns hard
  // spaces; colour tags become sequences.
  const std::string gap = "\xE2\x90\xA0\xE2\x90\xA0";
  EXPECT_EQ(
      "You can walk \x1b[36mnorth\x1b[0m and south when the exits allow it.\n"
      "\n"
      "    NORTH" +
          gap + "or" + gap +
          "N\n"
          "    SOUTH" +
          gap + "or" + gap + "S",
      topics[0].text);
  // The first line keeps its indentation too.
  EXPECT_EQ("  LOOK" + gap + "or" + gap + "L\n\nShows where you are.",
            core::FindHelp("L")->text);
}

TEST_F(HelpLoad, ChecksEveryCommandWordNoTopicFinds) {
  Load(kHelpFixture);
  // DIRECTIONS finds N, NORTH, S and SOUTH, LOOK finds L and LOOK.
  EXPECT_EQ(int(core::commandNames.size()) - 6, Check());
  EXPECT_EQ(core::commandNames.size() - 6, lines.size());
  EXPECT_THAT(lines, ::testing::Contains(
                         "warning: command without a help topic: WHO"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(
                         "warning: command without a help topic: L")));
}

TEST_F(HelpLoad, AWorldWithoutHelpLoadsNoneWithoutWarningAndHasNothingToCheck) {
  EXPECT_EQ(0, Load(kBasic));
  EXPECT_THAT(
      lines, ElementsAre("No help topics found in: " + kBasic + "/help/*.trj"));
  EXPECT_EQ(0, warnings);
  EXPECT_EQ(0, Check());
  EXPECT_THAT(lines, IsEmpty());
}

TEST_F(HelpLoad, TheBundledHelpCoversEveryCommandAndHasANewbiePage) {
  EXPECT_LT(0, Load(kBundled));
  EXPECT_EQ(0, warnings) << ::testing::PrintToString(lines);
  EXPECT_EQ(0, Check()) << ::testing::PrintToString(lines);
  std::lock_guard lock(core::BWL);
  EXPECT_THAT(core::CommandsWithoutHelp(), IsEmpty());
  ASSERT_NE(nullptr, core::FindHelp("NEWBIE"));
  for (const core::HelpTopic& t : core::HelpTopics()) {
    // Every text is ready to send: no tag left unturned.
    EXPECT_EQ(std::string::npos, t.text.find("[RESET]")) << t.name;
    EXPECT_FALSE(t.text.empty()) << t.name;
  }
}

}  // namespace
}  // namespace tarnvel::world
