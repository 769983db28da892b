#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/radius.h"
#include "core/test_game.h"

namespace tarnvel::core {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Four locations in a row, hall - yard - field - moor, going east, and a
// cellar north of the hall that the yard also leads to: the cellar is one
// exit from the hall both ways.
class TalkTest : public TestGame {
 protected:
  void SetUp() override {
    TestGame::SetUp();
    hall = Location("Hall", "");
    yard = Location("Yard", "");
    field = Location("Field", "");
    moor = Location("Moor", "");
    cellar = Location("Cellar", "");
    Link(hall, RefKey::East, yard);
    Link(yard, RefKey::East, field);
    Link(field, RefKey::East, moor);
    Link(hall, RefKey::North, cellar);
    Exit(yard, RefKey::Northwest, cellar);
    bob = Player("Bob", hall);
  }

  void TearDown() override {
    hall = yard = field = moor = cellar = bob = nullptr;
    TestGame::TearDown();
  }

  // Exits both ways between a and b.
  static void Link(const ThingPtr& a, RefKey d, const ThingPtr& b) {
    Exit(a, d, b);
    Exit(b, ReverseDir.at(d), a);
  }

  // Runs line typed by bob the way a connection does: no scripted words.
  std::string Typed(const ThingPtr& who, std::string_view line) {
    state s = NewState(who);
    s.preParse(line, false);
    return Read(who);
  }

  std::string Notice(std::string_view text) {
    return "\n" + std::string(kYellow) + std::string(text);
  }
  std::string Own(std::string_view text) {
    return "\n" + std::string(kGreen) + std::string(text);
  }

  ThingPtr hall, yard, field, moor, cellar, bob;
};

std::vector<std::string> Names(const std::vector<ThingPtr>& ring) {
  std::vector<std::string> out;
  for (const auto& l : ring) out.push_back(l->As[AsKey::Name]);
  return out;
}

TEST_F(TalkTest, RadiusListsEachLocationInItsNearestRingOnly) {
  auto rings = radius(3, hall);
  ASSERT_EQ(4u, rings.size());
  EXPECT_THAT(Names(rings[0]), ::testing::ElementsAre("Hall"));
  EXPECT_THAT(Names(rings[1]),
              ::testing::UnorderedElementsAre("Yard", "Cellar"));
  EXPECT_THAT(Names(rings[2]), ::testing::ElementsAre("Field"));
  EXPECT_THAT(Names(rings[3]), ::testing::ElementsAre("Moor"));
  EXPECT_THAT(Names(radius(0, hall)[0]), ::testing::ElementsAre("Hall"));
}

TEST_F(TalkTest, RadiusFollowsExitsThroughClosedDoors) {
  ThingPtr door = Item("door", hall);
  door->As.Set(AsKey::Blocker, "EAST");
  auto rings = radius(1, hall);
  EXPECT_THAT(Names(rings[1]),
              ::testing::UnorderedElementsAre("Yard", "Cellar"));
}

TEST_F(TalkTest, SayAloneTalksToYourselfYetIsHeardNextDoor) {
  ThingPtr ann = Player("Ann", yard);
  ThingPtr cid = Player("Cid", field);
  EXPECT_EQ(Notice("Talking to yourself again?"), Run(bob, "SAY hello"));
  EXPECT_EQ(Notice("You hear talking nearby."), Read(ann));
  EXPECT_EQ("", Read(cid));
}

TEST_F(TalkTest, SayReachesTheLocationInTheCaseTyped) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", cellar);
  EXPECT_EQ(Own("You say: Hello, There!"), Run(bob, "say Hello, There!"));
  EXPECT_EQ(Notice("Bob says: Hello, There!"), Read(eve));
  EXPECT_EQ(Notice("You hear talking nearby."), Read(ann));
  // The double quote is a word of its own; a mailbox drops a repeat of its
  // last ordinary message, so this says something else.
  EXPECT_EQ(Own("You say: Bye now"), Run(bob, "\" Bye now"));
  EXPECT_EQ(Notice("Bob says: Bye now"), Read(eve));
}

TEST_F(TalkTest, SayIsNotHeardInACrowdedNeighbour) {
  cfg.crowdSize = 2;
  ThingPtr ann = Player("Ann", yard);
  ThingPtr cid = Player("Cid", yard);
  ThingPtr dan = Player("Dan", cellar);
  Run(bob, "SAY hello");
  EXPECT_EQ("", Read(ann));
  EXPECT_EQ("", Read(cid));
  EXPECT_EQ(Notice("You hear talking nearby."), Read(dan));
}

TEST_F(TalkTest, RefusalsOfSpeech) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  struct Case {
    std::string line, want;
  } cases[] = {
      {"SAY", Notice("What did you want to say?")},
      {"\"", Notice("What did you want to say?")},
      {"SHOUT", Notice("What did you want to shout?")},
      {"TELL", Notice("You go to tell someone something...")},
      {"WHISPER", Notice("You go to whisper something to someone...")},
      {"TELL EVE", Notice("What did you want to say to Eve?")},
      {"TALK EVE", Notice("What did you want to say to Eve?")},
      {"WHISPER EVE", Notice("What did you want to whisper to Eve?")},
      {"TELL THE FROG hello", "\n\x1b[31mYou see no 'FROG' to talk to."},
      {"WHISPER FROG hello", "\n\x1b[31mYou see no 'FROG' to whisper to."},
      {"TELL SELF hello", Notice("Talking to yourself again?")},
      {"$ACT", Notice("What did you want to act out?")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
    EXPECT_EQ("", Read(eve)) << c.line;
    EXPECT_EQ("", Read(ann)) << c.line;
  }
}

TEST_F(TalkTest, CrowdedLocationRefusesSpeechWhateverTheTarget) {
  cfg.crowdSize = 2;
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  struct Case {
    std::string line, want;
  } cases[] = {
      {"SAY hello", Notice("It's too crowded for you to be heard.")},
      {"SHOUT hello",
       Notice("Even shouting, it's too crowded for you to be heard.")},
      {"TELL EVE hello", Notice("It's too crowded for you to be heard.")},
      {"TELL FROG hello", Notice("It's too crowded for you to be heard.")},
      {"WHISPER EVE hello", Notice("It's too crowded for you to be heard.")},
      {"WHISPER FROG hello", Notice("It's too crowded for you to be heard.")},
      {"SNEEZE", Own("You sneeze. Aaahhhccchhhooo!")},
      {"$ACT dances a jig.", Own("Bob dances a jig.")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Run(bob, c.line)) << c.line;
    EXPECT_EQ("", Read(eve)) << c.line;
    EXPECT_EQ("", Read(ann)) << c.line;
  }
}

TEST_F(TalkTest, ShoutRingsOutTwoExits) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  ThingPtr dan = Player("Dan", cellar);
  ThingPtr cid = Player("Cid", field);
  ThingPtr fay = Player("Fay", moor);
  EXPECT_EQ(Own("You shout: Help me!"), Run(bob, "SHOUT Help me!"));
  EXPECT_EQ(Notice("Bob shouts: Help me!"), Read(eve));
  EXPECT_EQ(Notice("You hear someone shout: Help me!"), Read(ann));
  // Reachable in one exit and in two, the cellar hears the nearer once.
  EXPECT_EQ(Notice("You hear someone shout: Help me!"), Read(dan));
  EXPECT_EQ(Notice("You hear shouting nearby."), Read(cid));
  EXPECT_EQ("", Read(fay));
}

TEST_F(TalkTest, SneezeIsHeardLoudNextDoorAndFaintTwoExitsAway) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  ThingPtr cid = Player("Cid", field);
  ThingPtr fay = Player("Fay", moor);
  EXPECT_EQ(Own("You sneeze. Aaahhhccchhhooo!"), Run(bob, "SNEEZE loudly"));
  EXPECT_EQ(Notice("Bob sneezes."), Read(eve));
  EXPECT_EQ(Notice("You hear a loud sneeze."), Read(ann));
  EXPECT_EQ(Notice("You hear a sneeze."), Read(cid));
  EXPECT_EQ("", Read(fay));
}

TEST_F(TalkTest, SneezeInACrowdIsNoticedByNobody) {
  cfg.crowdSize = 3;
  ThingPtr eve = Player("Eve", hall);
  ThingPtr amy = Player("Amy", hall);
  ThingPtr ann = Player("Ann", yard);
  EXPECT_EQ(Own("You sneeze. Aaahhhccchhhooo!"), Run(bob, "SNEEZE"));
  EXPECT_EQ("", Read(eve));
  EXPECT_EQ("", Read(amy));
  EXPECT_EQ("", Read(ann));
}

TEST_F(TalkTest, TellGivesTheTargetItsOwnLineAndTheOthersTheirs) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr eve = Player("Eve", hall);
  ThingPtr dan = Player("Dan", cellar);
  EXPECT_EQ(Own("You say to Ann: Meet me at Noon."),
            Run(bob, "TELL ANN Meet me at Noon."));
  EXPECT_EQ(Own("Bob says to you: Meet me at Noon."), Read(ann));
  EXPECT_EQ(Notice("Bob says to Ann: Meet me at Noon."), Read(eve));
  EXPECT_EQ(Notice("You hear talking nearby."), Read(dan));
}

TEST_F(TalkTest, TellACreatureShowsTheExchangeToTheBystanders) {
  ThingPtr eve = Player("Eve", hall);
  Item("frog", hall, IsKey::NPC);
  EXPECT_EQ(Own("You say to the frog: ribbit"),
            Run(bob, "TALK TO FROG ribbit"));
  EXPECT_EQ(Notice("Bob says to the frog: ribbit"), Read(eve));
}

TEST_F(TalkTest, WhisperIsForTheTargetAloneAndUnheardNearby) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr eve = Player("Eve", hall);
  ThingPtr dan = Player("Dan", cellar);
  EXPECT_EQ(Own("You whisper to Ann: the key is Blue"),
            Run(bob, "whisper ann the key is Blue"));
  EXPECT_EQ(Own("Bob whispers to you: the key is Blue"), Read(ann));
  EXPECT_EQ(Notice("Bob whispers something to Ann."), Read(eve));
  EXPECT_EQ("", Read(dan));
}

TEST_F(TalkTest, WhisperToSelfIsMuttering) {
  ThingPtr eve = Player("Eve", hall);
  EXPECT_EQ(Notice("You quietly mutter to yourself."),
            Run(bob, "WHISPER SELF hello"));
  EXPECT_EQ(Notice("Bob quietly mutters to themself."), Read(eve));
}

TEST_F(TalkTest, CreatureSpeaksToTheOnePlayerPresent) {
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);
  Run(goblin, "SAY Give me your gold!");
  EXPECT_EQ(Notice("The goblin says: Give me your gold!"), Read(bob));
}

TEST_F(TalkTest, ScriptedActShowsTheActorsNameAndTheText) {
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);
  Run(goblin, "$ACT grins, showing Sharp teeth.");
  EXPECT_EQ(Notice("The goblin grins, showing Sharp teeth."), Read(bob));
}

TEST_F(TalkTest, ActTypedByAPlayerIsNotUnderstood) {
  ThingPtr eve = Player("Eve", hall);
  EXPECT_EQ("\nEh?", Typed(bob, "$ACT dances"));
  EXPECT_EQ("", Read(eve));
}

TEST_F(TalkTest, WhoAloneInTheWorld) {
  Add(Players, bob);
  EXPECT_EQ(Own("You are all alone in this world."), Run(bob, "/WHO"));
}

TEST_F(TalkTest, WhoListsTheOtherPlayersIndentedAndCountsEveryone) {
  Add(Players, bob);
  Add(Players, Player("Ann", yard));
  Add(Players, Player("Cid", hall));
  const std::string out = Run(bob, "/WHO");
  const std::string hard = "\xE2\x90\xA0\xE2\x90\xA0";
  EXPECT_THAT(out, StartsWith(Own("Other players:\n\n") + std::string(kReset)));
  EXPECT_THAT(out, HasSubstr(hard + "Ann\n"));
  EXPECT_THAT(out, HasSubstr(hard + "Cid\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Bob")));
  EXPECT_THAT(out, ::testing::EndsWith("\n\n" + std::string(kGreen) +
                                       "Current player population: 3"));
  EXPECT_EQ(Own("Other players:\n\n").size() + kReset.size() +
                2 * (hard.size() + 4) +
                Own("Current player population: 3").size(),
            out.size())
      << out;
}

TEST_F(TalkTest, WhoAmITellsThePlayersName) {
  bob->As.Set(AsKey::UName, "Bob the Brave");
  EXPECT_EQ(Own("You are Bob the Brave."), Run(bob, "/WHOAMI"));
}

}  // namespace
}  // namespace tarnvel::core
