/*
 * Runs the player commands as typed lines against a small world and compares the replies in full
 * or in part. The fixture puts four players in three rooms; a test then sets idle times or away
 * notes, runs a command for one player, and reads what the others were sent. Presence (last
 * command, away note, last pager) is kept by UID apart from the players themselves, so the fixture
 * clears it around each test. Reading a mailbox also empties it, so leftovers must be read off
 * before a check that expects silence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/message_color.h"
#include "core/presence.h"
#include "core/state.h"
#include "support/game_fixture.h"

namespace tarnvel::core {
namespace {

using test::Done;
using test::Notice;
using test::Refused;
using ::testing::HasSubstr;
using ::testing::Not;

// Idle times are counted in nanoseconds, so 5'000'000'000 further down is five seconds.
constexpr int64_t kMinute = 60'000'000'000;
const std::string H = "\xE2\x90\xA0";

// n hard spaces.
std::string Hard(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += H;
  return out;
}

// Ann and Eve in the hall, Bob in the yard next door, Cid far away in the
// tower: every one of them in the game.
class PlayersTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Presence outlives the things it describes, so a record left by an earlier test could
    // otherwise show up here as an idle time, an away note or a pager.
    ForgetAllPresence();
    hall = Location("Hall", "");
    yard = Location("Yard", "");
    tower = Location("Tower", "");
    Exit(hall, RefKey::East, yard);
    Exit(yard, RefKey::West, hall);
    // Made out of name order, so that the UIDs are not.
    cid = InGame("Cid", tower);
    bob = InGame("Bob", yard);
    eve = InGame("Eve", hall);
    ann = InGame("Ann", hall);
  }

  void TearDown() override {
    ForgetAllPresence();
    // The fixture lets go of its things before the base class tears the game down.
    hall = yard = tower = ann = bob = cid = eve = nullptr;
    GameTest::TearDown();
  }

  // A player who has arrived in the game at where.
  ThingPtr InGame(std::string_view name, const ThingPtr& where) {
    ThingPtr p = Player(name, where);
    Add(Players, p);
    // Called for its side effect: it creates the presence record, which FindPresence alone does
    // not do.
    PresenceOf(p->UID());
    return p;
  }

  // Makes who's last command idle ago.
  static void IdleFor(const ThingPtr& who, int64_t idle) {
    // Moves the last command back instead of waiting. The clock keeps running, so the idle time
    // read later is slightly more than asked for, which is why checks use whole minutes or "at
    // least".
    PresenceOf(who->UID()).lastCommand = PresenceClock() - idle;
  }

  // Takes p out of the game as leaving it does, without the rest of QUIT.
  static void Leave(const ThingPtr& p) {
    // Both steps are needed: the first hides the player from WHO and PAGE, the second drops its
    // idle time, away note and pager. The thing itself stays where it stands, and its mailbox can
    // still be read.
    Players.erase(p->UID());
    ForgetPresence(p->UID());
  }

  // Reads every player's mailbox, so that a check sees only what follows.
  void Clear() {
    for (const ThingPtr& p : {ann, bob, cid, eve}) Told(p);
  }

  ThingPtr hall, yard, tower, ann, bob, cid, eve;
};

TEST_F(PlayersTest, WhoListsEveryoneByNameWithIdleTimesAndAwayNotes) {
  ThingPtr dan = InGame("Dan", tower);
  IdleFor(ann, 12 * kMinute + 5'000'000'000);
  Run(bob, "AWAY gone to lunch");
  IdleFor(cid, 30'000'000'000);
  IdleFor(dan, 125 * kMinute);
  Run(dan, "AWAY");
  // Typing AWAY restarted Dan's idle clock, so it is set back again. This leaves the away flag
  // alone, and WHO shows both details.
  IdleFor(dan, 125 * kMinute);
  EXPECT_EQ(Done("Players in the game:\n\n") + std::string(kReset) + H + H +
                "Ann" + H + H + "idle 12m\n" + H + H + "Bob" + H + H +
                "away: gone to lunch\n" + H + H + "Cid\n" + H + H + "Dan" + H +
                H + "idle 2h5m, away\n" + H + H + "Eve\n" +
                Done("5 players in the game."),
            Run(eve, "WHO"));
}

TEST_F(PlayersTest, WhoPadsNamesToTheLongestAndCountsOnePlayerInTheSingular) {
  ThingPtr bart = InGame("Bartholomew", tower);
  IdleFor(ann, 3 * kMinute);
  IdleFor(bart, 3 * kMinute);
  const std::string who = Run(eve, "WHO");
  // Details start two columns after the longest name: Bartholomew is 11 wide and Ann 3, so Ann
  // gets 11 - 3 + 2 = 10 hard spaces and Bartholomew 2.
  EXPECT_THAT(who, HasSubstr(Hard(2) + "Ann" + Hard(10) + "idle 3m\n"));
  EXPECT_THAT(who, HasSubstr(Hard(2) + "Bartholomew" + Hard(2) + "idle 3m\n"));
  for (const ThingPtr& p : {ann, bob, cid, bart}) Leave(p);
  EXPECT_EQ(Done("Players in the game:\n\n") + std::string(kReset) + Hard(2) +
                "Eve\n" + Done("1 player in the game."),
            Run(eve, "WHO"));
}

// Minutes are cut off, not rounded: 59m59s shows 59m. A zero remainder drops the minutes, so 60
// gives 1h and 61 gives 1h1m, and hours run on past a day, so 1500 gives 25h.
TEST_F(PlayersTest, WhoShowsIdleTimeInWholeMinutesFromOneMinuteOn) {
  struct Case {
    int64_t idle;
    std::string shown;
  } cases[] = {
      {59'000'000'000, ""},
      {kMinute, "idle 1m"},
      {59 * kMinute + 59'000'000'000, "idle 59m"},
      {60 * kMinute, "idle 1h"},
      {61 * kMinute, "idle 1h1m"},
      {25 * 60 * kMinute, "idle 25h"},
  };
  for (const Case& c : cases) {
    IdleFor(bob, c.idle);
    const std::string who = Run(ann, "WHO");
    if (c.shown.empty()) {
      // The line break right after the name also proves that a player without details gets no
      // trailing padding.
      EXPECT_THAT(who, HasSubstr(H + H + "Bob\n")) << c.idle;
    } else {
      EXPECT_THAT(who, HasSubstr(H + H + "Bob" + H + H + c.shown + "\n"))
          << c.idle;
    }
  }
}

TEST_F(PlayersTest, TypedCommandsEndIdlenessAndScriptedOnesDoNot) {
  IdleFor(bob, 20 * kMinute);
  RunScripted(bob, "$ACT stretches.");
  EXPECT_GE(IdleTime(bob->UID()), 20 * kMinute);
  // Even a word that is no command counts as activity, because it was typed.
  Run(bob, "xyzzy");
  EXPECT_LT(IdleTime(bob->UID()), kMinute);
  // A line of stop words is typed too, and answered "Eh?".
  IdleFor(bob, 20 * kMinute);
  EXPECT_EQ("\nEh?", Run(bob, "the"));
  EXPECT_LT(IdleTime(bob->UID()), kMinute);
}

TEST_F(PlayersTest, ArrivalStartsTheIdleClockAndComingBackFromDeathKeepsIt) {
  ThingPtr dan = Player("Dan", hall);
  EXPECT_EQ(nullptr, FindPresence(dan->UID()));
  RunScripted(dan, "$POOF");
  ASSERT_NE(nullptr, FindPresence(dan->UID()));
  EXPECT_LT(IdleTime(dan->UID()), kMinute);
  IdleFor(dan, 5 * kMinute);
  // The second arrival finds a record already there and must not restart its clock.
  RunScripted(dan, "$POOF");
  EXPECT_GE(IdleTime(dan->UID()), 5 * kMinute);
}

TEST_F(PlayersTest, PageReachesAPlayerAnywhereAndNobodyElse) {
  ThingPtr dan = InGame("Dan", yard);
  Clear();
  EXPECT_EQ(Done("You page Cid: Are you up in the tower?"),
            Run(ann, "page cId Are you up in the tower?"));
  EXPECT_EQ(Done("Ann pages you: Are you up in the tower?"), Told(cid));
  // Eve shares Ann's room, and Bob and Dan are next door: a page is not overheard in either place.
  for (const ThingPtr& p : {bob, eve, dan}) EXPECT_EQ("", Told(p));
  // Stop words before the name are passed over, as for any command.
  EXPECT_EQ(Done("You page Bob: to the gate, then"),
            Run(ann, "PAGE to BOB to the gate, then"));
  EXPECT_EQ(Done("Ann pages you: to the gate, then"), Told(bob));
}

// The order of the checks shows in the answers: an unknown name is refused first, then a missing
// message, then paging oneself. The rat and Gil both stand in rooms, but PAGE searches only the
// players in the game. The refusal repeats the name as typed, 'gil' and not 'Gil'.
TEST_F(PlayersTest, RefusalsOfPage) {
  ThingPtr rat = Item("rat", hall, IsKey::NPC);
  ThingPtr gone = Player("Gil", tower);  // standing there, not in the game
  Clear();
  struct Case {
    std::string line, want;
  } cases[] = {
      {"PAGE", Notice("Who did you want to page?")},
      {"page the", Notice("Who did you want to page?")},
      {"PAGE Zed hello", Refused("There is no one called 'Zed' in the game.")},
      {"page rat hello", Refused("There is no one called 'rat' in the game.")},
      {"page gil hello", Refused("There is no one called 'gil' in the game.")},
      {"PAGE bob", Notice("What did you want to tell Bob?")},
      {"PAGE ann hello", Notice("Talking to yourself again?")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Run(ann, c.line)) << c.line;
    for (const ThingPtr& p : {bob, cid, eve, gone}) {
      EXPECT_EQ("", Told(p)) << c.line;
    }
  }
}

TEST_F(PlayersTest, PageToAnAwayPlayerArrivesAndTellsTheSenderTheNote) {
  struct Case {
    std::string away, note;
  } cases[] = {
      {"AWAY", "Bob is away."},
      {"AWAY gone fishing", "Bob is away: gone fishing."},
      {"AWAY back at noon!", "Bob is away: back at noon!"},
  };
  for (const Case& c : cases) {
    // Bob is still away from the case before, so each AWAY here also replaces the earlier note.
    // Only a note without closing punctuation gains a full stop.
    Run(bob, c.away);
    EXPECT_EQ(Done("You page Bob: hello") + Notice(c.note),
              Run(ann, "page bob hello"))
        << c.away;
    EXPECT_EQ(Done("Ann pages you: hello"), Told(bob)) << c.away;
  }
}

TEST_F(PlayersTest, ReplyAnswersWhoeverPagedLast) {
  Run(ann, "page bob where are you?");
  Clear();
  EXPECT_EQ(Done("You page Ann: In the yard."), Run(bob, "reply In the yard."));
  EXPECT_EQ(Done("Bob pages you: In the yard."), Told(ann));
  // Ann's REPLY goes back to Bob, who paged her with his reply.
  EXPECT_EQ(Done("You page Bob: Coming."), Run(ann, "REPLY Coming."));
  EXPECT_EQ(Done("Ann pages you: Coming."), Told(bob));

  // One pager is remembered per player, so Cid's page takes Ann's place as the one Bob answers.
  Run(cid, "page bob me too");
  Clear();
  EXPECT_EQ(Done("You page Cid: fine"), Run(bob, "reply fine"));
  EXPECT_EQ(Done("Bob pages you: fine"), Told(cid));
  EXPECT_EQ("", Told(ann));
}

TEST_F(PlayersTest, ReplyWithNobodyToAnswer) {
  EXPECT_EQ(Notice("What did you want to reply?"), Run(bob, "REPLY"));
  EXPECT_EQ(Refused("No one has paged you."), Run(bob, "REPLY hello?"));

  Run(ann, "page bob hi");
  // Bob's record still holds Ann's UID and name. Neither finds a player now, and the remembered
  // name is what the refusal prints.
  Leave(ann);
  Clear();
  EXPECT_EQ(Refused("Ann is no longer in the game."), Run(bob, "reply hi"));
  EXPECT_EQ("", Told(ann));

  // Ann comes back as a new character of the same name: the reply finds
  // her.
  ThingPtr again = InGame("Ann", hall);
  // The new Ann has another UID, so the lookup by UID fails and the one by name finds her. The
  // refused reply before left Bob's record of his pager unchanged.
  EXPECT_EQ(Done("You page Ann: welcome back"), Run(bob, "reply welcome back"));
  EXPECT_EQ(Done("Bob pages you: welcome back"), Told(again));
}

TEST_F(PlayersTest, AwayLastsUntilTheNextTypedCommand) {
  EXPECT_EQ(Done("You are away."), Run(bob, "AWAY"));
  EXPECT_THAT(Run(ann, "WHO"), HasSubstr("Bob" + H + H + "away\n"));
  // Another AWAY changes the note and stays away.
  EXPECT_EQ(Done("You are away: making tea."), Run(bob, "away making tea"));
  EXPECT_THAT(Run(ann, "WHO"), HasSubstr("Bob" + H + H + "away: making tea\n"));
  // Scripted commands are not the player's doing.
  RunScripted(bob, "$ACT yawns.");
  EXPECT_THAT(Run(ann, "WHO"), HasSubstr("away: making tea"));

  // The notice of being back comes ahead of the command's own answer, and only once: the next
  // typed line gets the answer alone.
  const std::string back = Run(bob, "xyzzy");
  EXPECT_EQ(Done("You are no longer away.") + "\nEh?", back);
  EXPECT_THAT(Run(ann, "WHO"), Not(HasSubstr("away")));
  EXPECT_EQ("\nEh?", Run(bob, "xyzzy"));
}

TEST_F(PlayersTest, EmoteShowsTheRoomAndTheActorTheSameLine) {
  Clear();
  struct Case {
    std::string line, shown;
  } cases[] = {
      {": waves.", "Ann waves."},
      {"EMOTE grins at the Gate.", "Ann grins at the Gate."},
      {"emote 's eyes light up.", "Ann's eyes light up."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Done(c.shown), Run(ann, c.line)) << c.line;
    // The room gets the same words as the actor but as a notice, and Ann's own copy is not
    // repeated to her.
    EXPECT_EQ(Notice(c.shown), Told(eve)) << c.line;
    EXPECT_EQ("", Told(bob)) << c.line;
  }
  EXPECT_EQ(Notice("What did you want to do?"), Run(ann, "EMOTE"));
  EXPECT_EQ(Notice("What did you want to do?"), Run(ann, ":"));
  EXPECT_EQ("", Told(eve));
}

TEST_F(PlayersTest, EmoteInACrowdIsNotSeen) {
  // At this limit Ann and Eve together make the hall crowded, while Bob alone does not crowd the
  // yard. The crowd check comes before anything is sent, so Eve hears nothing.
  cfg.crowdSize = 2;
  EXPECT_EQ(Notice("It's too crowded for you to be seen."),
            Run(ann, ": dances."));
  EXPECT_EQ("", Told(eve));
  // Alone in the yard, Bob still sees his own doing.
  EXPECT_EQ(Done("Bob dances."), Run(bob, ": dances."));
}

}  // namespace
}  // namespace tarnvel::core
