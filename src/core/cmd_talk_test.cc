/*
 * Runs the talking commands for Bob, or for a creature, on a small map and checks the exact text
 * that reaches the actor, the others in the same place and players one, two or three exits away.
 * Run and RunScripted give back the actor's own reply; Told gives what another player has received
 * since it was last asked. Who should hear what follows from the rings that radius builds, so
 * those are tested first. Several tests lower cfg.crowdSize to make a location crowded with two or
 * three players.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message_color.h"
#include "core/radius.h"
#include "core/state.h"
#include "support/game_fixture.h"

namespace tarnvel::core {
namespace {

using test::Done;
using test::Notice;
using test::Refused;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Four locations in a row, hall - yard - field - moor, going east, and a
// cellar north of the hall that the yard also leads to: the cellar is one
// exit from the hall both ways.
class TalkTest : public test::GameTest {
 protected:
  // Counted from the hall, the yard and the cellar are one exit away, the field two and the moor
  // three. The yard's way to the cellar is made with Exit and not Link, so it has no way back.
  void SetUp() override {
    GameTest::SetUp();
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

  // Drops the references to the locations and to Bob before the base class takes its world down.
  void TearDown() override {
    hall = yard = field = moor = cellar = bob = nullptr;
    GameTest::TearDown();
  }

  // Exits both ways between a and b.
  static void Link(const ThingPtr& a, RefKey d, const ThingPtr& b) {
    // Needs an entry for d in ReverseDir, which supplies the direction of the way back.
    Exit(a, d, b);
    Exit(b, ReverseDir.at(d), a);
  }

  ThingPtr hall, yard, field, moor, cellar, bob;
};

// Keeps the order of the ring. Where a ring has more than one location the tests compare without
// regard to order.
std::vector<std::string> Names(const std::vector<ThingPtr>& ring) {
  std::vector<std::string> out;
  for (const auto& l : ring) out.push_back(l->As[AsKey::Name]);
  return out;
}

// The index of a ring is its distance, so a radius of 3 gives four rings, the first being the hall
// itself. The cellar must stay out of ring 2, though the yard leads there as well. A radius of 0
// still has its one ring.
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

// The door blocks the exit to the yard, yet the yard stays in ring 1: sound carries where a player
// could not walk.
TEST_F(TalkTest, RadiusFollowsExitsThroughClosedDoors) {
  ThingPtr door = Item("door", hall);
  door->As.Set(AsKey::Blocker, "EAST");
  auto rings = radius(1, hall);
  EXPECT_THAT(Names(rings[1]),
              ::testing::UnorderedElementsAre("Yard", "Cellar"));
}

// Bob is the only player in the hall, so no others are left once he is taken off the count, and he
// gets the remark in place of his words. The neighbours are told even so, but Cid, two exits off,
// is beyond the single ring that SAY uses.
TEST_F(TalkTest, SayAloneTalksToYourselfYetIsHeardNextDoor) {
  ThingPtr ann = Player("Ann", yard);
  ThingPtr cid = Player("Cid", field);
  EXPECT_EQ(Notice("Talking to yourself again?"), Run(bob, "SAY hello"));
  EXPECT_EQ(Notice("You hear talking nearby."), Told(ann));
  EXPECT_EQ("", Told(cid));
}

// The command word is recognised in lower case as well, while the text is passed on from the input
// exactly as typed.
TEST_F(TalkTest, SayReachesTheLocationInTheCaseTyped) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", cellar);
  EXPECT_EQ(Done("You say: Hello, There!"), Run(bob, "say Hello, There!"));
  EXPECT_EQ(Notice("Bob says: Hello, There!"), Told(eve));
  EXPECT_EQ(Notice("You hear talking nearby."), Told(ann));
  // The double quote is a word of its own; a mailbox drops a repeat of its
  // last ordinary message, so this says something else.
  EXPECT_EQ(Done("You say: Bye now"), Run(bob, "\" Bye now"));
  EXPECT_EQ(Notice("Bob says: Bye now"), Told(eve));
}

// With a limit of 2 the two players in the yard make it crowded and it is passed over. Bob alone
// in the hall and Dan alone in the cellar stay below the limit, so Bob may speak and Dan hears
// him.
TEST_F(TalkTest, SayIsNotHeardInACrowdedNeighbour) {
  cfg.crowdSize = 2;
  ThingPtr ann = Player("Ann", yard);
  ThingPtr cid = Player("Cid", yard);
  ThingPtr dan = Player("Dan", cellar);
  Run(bob, "SAY hello");
  EXPECT_EQ("", Told(ann));
  EXPECT_EQ("", Told(cid));
  EXPECT_EQ(Notice("You hear talking nearby."), Told(dan));
}

TEST_F(TalkTest, RefusalsOfSpeech) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  // The line to run and the whole reply. A lone EVE leaves one word and so asks for the message;
  // the refusal names FROG without its article; SELF finds Bob himself, and needs a message after
  // it to get as far as that check.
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
      {"TELL THE FROG hello", Refused("You see no 'FROG' to talk to.")},
      {"WHISPER FROG hello", Refused("You see no 'FROG' to whisper to.")},
      {"TELL SELF hello", Notice("Talking to yourself again?")},
      {"$ACT", Notice("What did you want to act out?")},
  };
  // Scripted, so that $ACT is understood; the other words run alike.
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, RunScripted(bob, c.line)) << c.line;
    // A refused command must reach nobody else, neither in the hall nor next door.
    EXPECT_EQ("", Told(eve)) << c.line;
    EXPECT_EQ("", Told(ann)) << c.line;
  }
}

TEST_F(TalkTest, CrowdedLocationRefusesSpeechWhateverTheTarget) {
  // Bob and Eve together reach the limit of 2, which is enough to count as crowded. The crowd is
  // checked before the addressee, so TELL FROG gets the same answer as TELL EVE. Sneezing and
  // acting still answer the actor, but are shown to nobody.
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
      {"SNEEZE", Done("You sneeze. Aaahhhccchhhooo!")},
      {"$ACT dances a jig.", Done("Bob dances a jig.")},
  };
  // Scripted, so that $ACT is understood; the other words run alike.
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, RunScripted(bob, c.line)) << c.line;
    EXPECT_EQ("", Told(eve)) << c.line;
    EXPECT_EQ("", Told(ann)) << c.line;
  }
}

// One listener at each distance and two at the first: the words themselves carry one exit, only
// the noise carries two, and the moor at three exits hears nothing.
TEST_F(TalkTest, ShoutRingsOutTwoExits) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  ThingPtr dan = Player("Dan", cellar);
  ThingPtr cid = Player("Cid", field);
  ThingPtr fay = Player("Fay", moor);
  EXPECT_EQ(Done("You shout: Help me!"), Run(bob, "SHOUT Help me!"));
  EXPECT_EQ(Notice("Bob shouts: Help me!"), Told(eve));
  EXPECT_EQ(Notice("You hear someone shout: Help me!"), Told(ann));
  // Reachable in one exit and in two, the cellar hears the nearer once.
  EXPECT_EQ(Notice("You hear someone shout: Help me!"), Told(dan));
  EXPECT_EQ(Notice("You hear shouting nearby."), Told(cid));
  EXPECT_EQ("", Told(fay));
}

TEST_F(TalkTest, SneezeIsHeardLoudNextDoorAndFaintTwoExitsAway) {
  ThingPtr eve = Player("Eve", hall);
  ThingPtr ann = Player("Ann", yard);
  ThingPtr cid = Player("Cid", field);
  ThingPtr fay = Player("Fay", moor);
  // SNEEZE takes no notice of what follows it, so the extra word changes nothing.
  EXPECT_EQ(Done("You sneeze. Aaahhhccchhhooo!"), Run(bob, "SNEEZE loudly"));
  EXPECT_EQ(Notice("Bob sneezes."), Told(eve));
  EXPECT_EQ(Notice("You hear a loud sneeze."), Told(ann));
  EXPECT_EQ(Notice("You hear a sneeze."), Told(cid));
  EXPECT_EQ("", Told(fay));
}

// Bob, Eve and Amy fill the hall to its limit of 3, and the sneeze ends with the actor's own
// message. Ann's yard is not crowded: she hears nothing because the hall is.
TEST_F(TalkTest, SneezeInACrowdIsNoticedByNobody) {
  cfg.crowdSize = 3;
  ThingPtr eve = Player("Eve", hall);
  ThingPtr amy = Player("Amy", hall);
  ThingPtr ann = Player("Ann", yard);
  EXPECT_EQ(Done("You sneeze. Aaahhhccchhhooo!"), Run(bob, "SNEEZE"));
  EXPECT_EQ("", Told(eve));
  EXPECT_EQ("", Told(amy));
  EXPECT_EQ("", Told(ann));
}

// Ann is among the players of the hall, yet the line meant for the room must not reach her on top
// of her own; the same goes for Bob. The name is stripped from the input, which leaves the message
// in its typed case.
TEST_F(TalkTest, TellGivesTheTargetItsOwnLineAndTheOthersTheirs) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr eve = Player("Eve", hall);
  ThingPtr dan = Player("Dan", cellar);
  EXPECT_EQ(Done("You say to Ann: Meet me at Noon."),
            Run(bob, "TELL ANN Meet me at Noon."));
  EXPECT_EQ(Done("Bob says to you: Meet me at Noon."), Told(ann));
  EXPECT_EQ(Notice("Bob says to Ann: Meet me at Noon."), Told(eve));
  EXPECT_EQ(Notice("You hear talking nearby."), Told(dan));
}

// The frog is a creature, so it is found among the things of the hall and not its players. Both
// the TO and the name are stripped from the message.
TEST_F(TalkTest, TellACreatureShowsTheExchangeToTheBystanders) {
  ThingPtr eve = Player("Eve", hall);
  Item("frog", hall, IsKey::NPC);
  EXPECT_EQ(Done("You say to the frog: ribbit"),
            Run(bob, "TALK TO FROG ribbit"));
  EXPECT_EQ(Notice("Bob says to the frog: ribbit"), Told(eve));
}

// Eve learns who is whispered to but not what is said, and Dan next door gets nothing at all, as
// WHISPER tells no neighbours.
TEST_F(TalkTest, WhisperIsForTheTargetAloneAndUnheardNearby) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr eve = Player("Eve", hall);
  ThingPtr dan = Player("Dan", cellar);
  EXPECT_EQ(Done("You whisper to Ann: the key is Blue"),
            Run(bob, "whisper ann the key is Blue"));
  EXPECT_EQ(Done("Bob whispers to you: the key is Blue"), Told(ann));
  EXPECT_EQ(Notice("Bob whispers something to Ann."), Told(eve));
  EXPECT_EQ("", Told(dan));
}

TEST_F(TalkTest, WhisperToSelfIsMuttering) {
  ThingPtr eve = Player("Eve", hall);
  EXPECT_EQ(Notice("You quietly mutter to yourself."),
            Run(bob, "WHISPER SELF hello"));
  EXPECT_EQ(Notice("Bob quietly mutters to themself."), Told(eve));
}

// The goblin is not counted among the players, so Bob is one other listener. Taking the speaker
// off the count regardless would leave none and turn this into talking to yourself.
TEST_F(TalkTest, CreatureSpeaksToTheOnePlayerPresent) {
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);
  Run(goblin, "SAY Give me your gold!");
  EXPECT_EQ(Notice("The goblin says: Give me your gold!"), Told(bob));
}

TEST_F(TalkTest, ScriptedActShowsTheActorsNameAndTheText) {
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);
  RunScripted(goblin, "$ACT grins, showing Sharp teeth.");
  EXPECT_EQ(Notice("The goblin grins, showing Sharp teeth."), Told(bob));
}

// The same word works when scripted; through plain Run it is refused as unknown and Eve sees
// nothing.
TEST_F(TalkTest, ActTypedByAPlayerIsNotUnderstood) {
  ThingPtr eve = Player("Eve", hall);
  EXPECT_EQ("\nEh?", Run(bob, "$ACT dances"));
  EXPECT_EQ("", Told(eve));
}

TEST_F(TalkTest, WhoAloneInTheWorld) {
  // The fixture puts Bob in the hall but not in Players, which is the list that /WHO counts, so
  // these tests add him themselves.
  Add(Players, bob);
  EXPECT_EQ(Done("You are all alone in this world."), Run(bob, "/WHO"));
}

TEST_F(TalkTest, WhoListsTheOtherPlayersIndentedAndCountsEveryone) {
  Add(Players, bob);
  Add(Players, Player("Ann", yard));
  Add(Players, Player("Cid", hall));
  const std::string out = Run(bob, "/WHO");
  // Spelled out here because the command's own constant is private to its source file. It is 6
  // bytes long.
  const std::string hard = "\xE2\x90\xA0\xE2\x90\xA0";
  EXPECT_THAT(out,
              StartsWith(Done("Other players:\n\n") + std::string(kReset)));
  EXPECT_THAT(out, HasSubstr(hard + "Ann\n"));
  EXPECT_THAT(out, HasSubstr(hard + "Cid\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Bob")));
  // The first newline ends the last name; the second belongs to the population message, and the
  // sum below counts it there.
  EXPECT_THAT(out, ::testing::EndsWith("\n\n" + std::string(kDone) +
                                       "Current player population: 3"));
  // Each name line is the indent and 4 bytes, such as Ann and its newline, so two lines make 2 *
  // (6 + 4) = 20 bytes. An exact total rules out any text beyond the parts checked above.
  EXPECT_EQ(Done("Other players:\n\n").size() + kReset.size() +
                2 * (hard.size() + 4) +
                Done("Current player population: 3").size(),
            out.size())
      << out;
}

TEST_F(TalkTest, WhoAmITellsThePlayersName) {
  // Set apart from the plain name Bob, to show that the reply is taken from UName.
  bob->As.Set(AsKey::UName, "Bob the Brave");
  EXPECT_EQ(Done("You are Bob the Brave."), Run(bob, "/WHOAMI"));
}

}  // namespace
}  // namespace tarnvel::core
