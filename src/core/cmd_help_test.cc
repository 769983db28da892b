/*
 * Runs HELP as Bob over a small list of topics, which SetUp installs and TearDown empties because
 * the list is shared and outlives a test. ListAt gives the answer at a chosen width as separate
 * lines, for the tests of the column layout; the others compare whole answers or ask the topic
 * lookup directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/help.h"
#include "core/message_color.h"
#include "core/state.h"
#include "support/game_fixture.h"
#include "text/color.h"

namespace tarnvel::core {
namespace {

using test::Refused;
using ::testing::ElementsAre;

// Turns each three-byte mark into one plain space, so that a row can be compared as ordinary text
// and its size() equals its width in columns.
std::string Soft(std::string text) {
  RE2::GlobalReplace(&text, "\xE2\x90\xA0", " ");
  return text;
}

HelpTopic Topic(std::string name, std::vector<std::string> aliases = {},
                std::string text = "Some help.") {
  return {std::move(name), std::move(aliases), std::move(text)};
}

// Bob in the hall, and a handful of topics given out of name order.
class HelpTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    hall = Location("Hall", "");
    bob = Player("Bob", hall);
    SetHelpTopics({Topic("NEWBIE"),
                   Topic("LOOK", {"L"}, "Looks around.\n\nTry it."),
                   Topic("GET"), Topic("DIRECTIONS", {"N", "NORTH", "EXITS"}),
                   Topic("AWAY"), Topic("CLOSE"), Topic("HELP")});
  }

  void TearDown() override {
    SetHelpTopics({});
    hall = bob = nullptr;
    GameTest::TearDown();
  }

  // HELP typed on a terminal width columns wide, as the lines it shows.
  std::vector<std::string> ListAt(int width) {
    state s = NewState(bob);
    s.width = width;
    s.preParse("HELP", false);
    std::string out = Soft(Told(bob));
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= keeps a last empty line when out ends in a line break. Where no further break is
    // found, end becomes out.size(), and start then passes it and ends the loop.
    while (start <= out.size()) {
      size_t end = std::min(out.find('\n', start), out.size());
      lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  ThingPtr hall, bob;
};

// At 80 there is room for (78 + 2 - 2) / 12 = 6 columns; 7 names then need 2 rows, and filling
// those downwards uses just 4 of the columns.
TEST_F(HelpTest, ListsTheTopicsDownColumnsAsManyAsTheWidthHolds) {
  // The longest name, DIRECTIONS, makes every column 12 wide.
  EXPECT_THAT(ListAt(80),
              ElementsAre("", "Help is available on:", "",
                          "  AWAY        DIRECTIONS  HELP        NEWBIE",
                          "  CLOSE       GET         LOOK", "",
                          "Type HELP and a topic, such as HELP NEWBIE."));
  EXPECT_THAT(ListAt(30),
              ElementsAre("", "Help is available on:", "", "  AWAY        HELP",
                          "  CLOSE       LOOK", "  DIRECTIONS  NEWBIE", "  GET",
                          "", "Type HELP and a topic, such as HELP NEWBIE."));
  // Too narrow for two: one column, never none.
  std::vector<std::string> narrow = ListAt(12);
  // At width 12 the division 10 / 12 gives 0, raised to one column: 7 rows, with 3 lines above and
  // 2 below, make 12.
  ASSERT_EQ(12u, narrow.size());
  EXPECT_EQ("  AWAY", narrow[3]);
  EXPECT_EQ("  NEWBIE", narrow[9]);
}

TEST_F(HelpTest, NoRowIsWiderThanTheClientFoldsTo) {
  // 14 is the least width that can pass: the indent of 2 and the 10 letters of DIRECTIONS fill 12,
  // which is 14 less 2.
  for (int width = 14; width <= 120; ++width) {
    for (const std::string& line : ListAt(width)) {
      if (!line.starts_with("  ")) continue;
      EXPECT_LE(line.size(), size_t(width - 2)) << width << ": " << line;
    }
  }
}

// Help joins the words it gets into one key, so "HELP the look" can find LOOK just because the
// parser has dropped the article first.
TEST_F(HelpTest, ShowsATopicByNameOrAliasInAnyCase) {
  const std::string look =
      text::Colorize("\n[GREEN]LOOK[RESET]\n\nLooks around.\n\nTry it.");
  for (const char* line :
       {"HELP LOOK", "help look", "Help L", "HELP the look"}) {
    EXPECT_EQ(look, Run(bob, line)) << line;
  }
  EXPECT_EQ(text::Colorize("\n[GREEN]DIRECTIONS[RESET]\n\nSome help."),
            Run(bob, "help exits"));
  // Topic names hold no spaces; the words typed are taken together.
  EXPECT_EQ(text::Colorize("\n[GREEN]NEWBIE[RESET]\n\nSome help."),
            Run(bob, "help new bie"));
}

TEST_F(HelpTest, AnUnknownTopicIsQuotedAsTyped) {
  EXPECT_EQ(Refused("There is no help on 'Frob Nitz'. Try HELP for a list."),
            Run(bob, "HELP Frob Nitz"));
}

TEST_F(HelpTest, WithoutTopicsThereIsNoHelp) {
  SetHelpTopics({});
  EXPECT_EQ(Refused("There is no help available."), Run(bob, "HELP"));
  EXPECT_EQ(Refused("There is no help on 'look'. Try HELP for a list."),
            Run(bob, "HELP look"));
}

TEST_F(HelpTest, ATopicsOwnNameWinsOverAnotherTopicsAlias) {
  SetHelpTopics({Topic("TELL", {"TALK", "SAY"}, "tell"),
                 Topic("SAY", {}, "say"), Topic("SHOUT", {"TALK"}, "shout")});
  EXPECT_EQ("say", FindHelp("SAY")->text);
  // Shared by two, an alias finds the first in name order.
  EXPECT_EQ("shout", FindHelp("TALK")->text);
  // The lookup itself minds case; "help look" works because the words reach it in upper case.
  EXPECT_EQ(nullptr, FindHelp("say"));
}

TEST_F(HelpTest, CommandsWithoutHelpAreTheVisibleWordsNoTopicFinds) {
  std::vector<HelpTopic> all;
  // Gives each command word but three a topic, so those three must be reported. In the second
  // round an alias alone is enough to cover NORTH.
  for (const std::string& w : commandNames) {
    if (w != "GET" && w != "NORTH" && w != "#DUMP") all.push_back(Topic(w));
  }
  SetHelpTopics(all);
  EXPECT_THAT(CommandsWithoutHelp(), ElementsAre("#DUMP", "GET", "NORTH"));
  all.push_back(Topic("DIRECTIONS", {"NORTH"}));
  SetHelpTopics(all);
  EXPECT_THAT(CommandsWithoutHelp(), ElementsAre("#DUMP", "GET"));
}

}  // namespace
}  // namespace tarnvel::core
