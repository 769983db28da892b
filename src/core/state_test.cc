#include "core/state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "log/log.h"
#include "support/game_fixture.h"
#include "text/unicode_case.h"

namespace tarnvel::core {
namespace {

using test::Echo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the recording handler saw on its last run.
struct Seen {
  int runs = 0;
  std::string cmd;
  std::string input;
  std::vector<std::string> word;
  std::string dynamicAlias;
};
Seen seen;

void record(state& s) {
  ++seen.runs;
  seen.cmd = s.cmd;
  seen.input = s.input;
  seen.word = s.word;
  seen.dynamicAlias = s.actor->As[AsKey::DynamicAlias];
}

// Tells the actor "mine" and its location "theirs".
void speak(state& s) {
  s.Msg(s.actor, "mine");
  s.Msg(s.actor->Ref[RefKey::Where], "theirs");
}

void fail(state& s) {
  s.Msg(s.actor, "half a reply");
  throw std::runtime_error("handler failed");
}

void freeActor(state& s) { s.actor->Free(); }

void mumble(state& s) { s.Msg(s.actor, "mine"); }

// Bob in a room with a connection's command state, and handlers that note
// what they saw (SAY, LOOK, /HISTORY, /!, $TEST) or talk (SPEAK, MUMBLE),
// fail (FAIL) or free their actor (VANISH).
class StateTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    {
      std::lock_guard lock(BWL);
      for (auto w : {"SAY", "LOOK", "/HISTORY", "/!", "$TEST"})
        commandHandlers[w] = record;
      commandHandlers["SPEAK"] = speak;
      commandHandlers["FAIL"] = fail;
      commandHandlers["VANISH"] = freeActor;
      commandHandlers["MUMBLE"] = mumble;
    }
    seen = Seen{};
    room = Location("a room");
    bob = Player("Bob", room);
    s = NewState(bob);
  }

  void TearDown() override {
    s = state{};
    room = bob = nullptr;
    GameTest::TearDown();
  }

  // Runs one typed line the way a connection does (with the echo) and
  // returns what the player received.
  std::string Type(std::string_view line) {
    s.Parse(line);
    return Told(bob);
  }

  ThingPtr room, bob;
  state s;
};

TEST_F(StateTest, AnswersEhWithEchoForLinesThatRunNothing) {
  struct Case {
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"xyzzy", Echo("xyzzy") + "\nEh?"},
      {"THE A AN", Echo("THE A AN") + "\nEh?"},
      {"$RESET", Echo("$RESET") + "\nEh?"},
      {"the $test now", Echo("the $test now") + "\nEh?"},
      {"  xyzzy  ", Echo("xyzzy") + "\nEh?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, Type(c.line)) << "line: " << c.line;
  }
  EXPECT_EQ(0, seen.runs);
}

TEST_F(StateTest, SplitsCommandWordInputAndWords) {
  struct Case {
    std::string line;
    std::string cmd;
    std::string input;
    std::vector<std::string> word;
  };
  const Case cases[] = {
      {"the say hello", "SAY", "hello", {"HELLO"}},
      {"say   Hello  There ", "SAY", "Hello  There", {"HELLO", "THERE"}},
      {"say the", "SAY", "the", {}},
      {"Say to the Goblin: Hi", "SAY", "to the Goblin: Hi", {"GOBLIN:", "HI"}},
      {"\tlook\t at  it", "LOOK", "at  it", {"AT", "IT"}},
      {"look", "LOOK", "", {}},
      {"say café", "SAY", "café", {"CAFÉ"}},
  };
  for (const auto& c : cases) {
    seen = Seen{};
    s.Parse(c.line);
    EXPECT_EQ(1, seen.runs) << "line: " << c.line;
    EXPECT_EQ(c.cmd, seen.cmd) << "line: " << c.line;
    EXPECT_EQ(c.input, seen.input) << "line: " << c.line;
    EXPECT_EQ(c.word, seen.word) << "line: " << c.line;
  }
}

TEST_F(StateTest, ScriptedWordsRunOnlyWhenScripted) {
  EXPECT_EQ("$TEST", s.Parse("$test"));
  EXPECT_EQ(0, seen.runs);
  EXPECT_EQ("$TEST", s.Script("$test"));
  EXPECT_EQ(1, seen.runs);
  {
    std::lock_guard lock(BWL);
    core::Script(bob, "$TEST again");
  }
  EXPECT_EQ(2, seen.runs);
  EXPECT_EQ("again", seen.input);
  // Scripts are neither echoed nor kept in the history.
  EXPECT_EQ(Echo("$test") + "\nEh?", Told(bob));
  EXPECT_THAT(s.history, ElementsAre("$test", "", ""));
}

TEST_F(StateTest, BlankLineRunsNothingAndIsKeptOnce) {
  EXPECT_EQ("", Type("   "));
  EXPECT_EQ(0, seen.runs);
  EXPECT_THAT(s.history, ElementsAre("", "", ""));
  Type("look");
  Type("");
  Type("");
  EXPECT_THAT(s.history, ElementsAre("", "look", ""));
}

TEST_F(StateTest, KeepsHistoryByTheRules) {
  struct Step {
    std::string line;
    std::array<std::string, 3> history;
    int runs;  // runs of the recording handler so far
  };
  const Step steps[] = {
      {"!", {"", "", ""}, 0},
      {"look", {"look", "", ""}, 1},
      {"look", {"look", "", ""}, 2},
      {"say one", {"say one", "look", ""}, 3},
      {"/history", {"say one", "look", ""}, 4},
      {"/!", {"say one", "look", ""}, 5},
      {"!!", {"say one", "look", ""}, 6},
      {"say two", {"say two", "say one", "look"}, 7},
      {"!!!", {"say two", "say one", "look"}, 8},
      {"  say three  ", {"say three", "say two", "say one"}, 9},
  };
  for (const auto& step : steps) {
    s.Parse(step.line);
    EXPECT_EQ(step.history, s.history) << "after: " << step.line;
    EXPECT_EQ(step.runs, seen.runs) << "after: " << step.line;
  }
}

TEST_F(StateTest, RecallEchoesTheRecalledLine) {
  Type("say one");
  Type("look");
  EXPECT_EQ(Echo("say one"), Type("!!"));
  EXPECT_EQ("SAY", seen.cmd);
  // "!" with an empty history entry echoes nothing and runs nothing.
  state fresh = NewState(bob);
  seen = Seen{};
  EXPECT_EQ("", fresh.Parse("!"));
  EXPECT_EQ("", Told(bob));
  EXPECT_EQ(0, seen.runs);
}

TEST_F(StateTest, ActorIsSelfWhileItsCommandRuns) {
  struct Case {
    bool present;
    std::string before;
    std::string after;
  };
  const Case cases[] = {{true, "PLAYER", "PLAYER"}, {false, "", ""}};
  for (const auto& c : cases) {
    if (c.present) {
      bob->As.Set(AsKey::DynamicAlias, c.before);
    } else {
      bob->As.Erase(AsKey::DynamicAlias);
    }
    s.Parse("look");
    EXPECT_EQ("SELF", seen.dynamicAlias) << "before: " << c.before;
    EXPECT_EQ(c.after, bob->As[AsKey::DynamicAlias]) << "before: " << c.before;
    // An absent alias comes back present and empty.
    EXPECT_TRUE(bob->As.Has(AsKey::DynamicAlias)) << "before: " << c.before;
  }
}

TEST_F(StateTest, FreedActorKeepsNoAlias) {
  ThingPtr apple = Item("apple", room);
  std::lock_guard lock(BWL);
  core::Script(apple, "VANISH");
  EXPECT_TRUE(apple->HasFlag(IsKey::Freed));
  EXPECT_FALSE(apple->As.Has(AsKey::DynamicAlias));
}

TEST_F(StateTest, MailmanSplitsActorAndLocation) {
  ThingPtr ann = Player("Ann", room);
  ThingPtr cid = Player("Cid", room);
  ThingPtr elsewhere = Player("Dee", Location("elsewhere"));
  ThingPtr goblin = Item("goblin", room);

  EXPECT_EQ(Echo("speak") + "\nmine", Type("speak"));
  EXPECT_THAT(Messages(ann), ElementsAre("\ntheirs"));
  EXPECT_THAT(Messages(cid), ElementsAre("\ntheirs"));
  EXPECT_THAT(Messages(elsewhere), IsEmpty());

  // The location text goes without priority, so the same text again is
  // dropped as a repeat; the actor's own text has priority and is not.
  EXPECT_EQ(Echo("speak") + "\nmine", Type("speak"));
  EXPECT_THAT(Messages(ann), IsEmpty());

  // A creature addressed by Msg receives nothing, nor does anyone else.
  {
    std::lock_guard lock(BWL);
    core::Script(goblin, "MUMBLE");
  }
  EXPECT_THAT(Messages(bob), IsEmpty());
  EXPECT_THAT(Messages(ann), IsEmpty());
}

TEST_F(StateTest, PlayersWithOwnOutputMissTheBroadcast) {
  ThingPtr ann = Player("Ann", room);
  ThingPtr cid = Player("Cid", room);
  s.Msg(ann, "just for you");
  s.Msg(room, "for the room");
  {
    std::lock_guard lock(BWL);
    s.mailman();
  }
  EXPECT_THAT(Messages(ann), ElementsAre("\njust for you"));
  EXPECT_THAT(Messages(bob), ElementsAre("\nfor the room"));
  EXPECT_THAT(Messages(cid), ElementsAre("\nfor the room"));
  EXPECT_TRUE(s.buf->byThing.empty());
}

TEST_F(StateTest, MsgStartsLinesAndMsgAppendContinuesThem) {
  s.Msg(bob, "first");
  s.Msg(bob, "sec", "ond");
  s.MsgAppend(bob, " and more");
  s.MsgAppend(room, "fresh");
  EXPECT_EQ("\nfirst\nsecond and more", s.buf->byThing.at(bob.get()).text);
  EXPECT_EQ("\nfresh", s.buf->byThing.at(room.get()).text);
  std::lock_guard lock(BWL);
  s.mailman();
  EXPECT_THAT(Messages(bob), ElementsAre("\nfirst\nsecond and more"));
}

TEST_F(StateTest, SubparseForCopiesLocationTextToActorWithOutput) {
  // A sub-command run as ann tells bob's location something. Bob, who
  // already has output, gets it appended; without output the broadcast
  // reaches him anyway.
  ThingPtr ann = Player("Ann", room);
  struct Case {
    bool bobHasOutput;
    std::string bobGets;
  };
  const Case cases[] = {
      {true, "\nbefore\ntheirs"},
      {false, "\ntheirs"},
  };
  for (const auto& c : cases) {
    state run = NewState(bob);
    if (c.bobHasOutput) run.Msg(bob, "before");
    std::lock_guard lock(BWL);
    run.subparseFor(ann, "speak");
    run.mailman();
    EXPECT_EQ(c.bobGets, Told(bob)) << "bob has output: " << c.bobHasOutput;
    EXPECT_EQ("\nmine", Told(ann));
  }
}

TEST_F(StateTest, SubparseSharesTheBuffers) {
  std::lock_guard lock(BWL);
  s.Msg(bob, "outer");
  s.subparse("speak");
  EXPECT_EQ("\nouter\nmine", s.buf->byThing.at(bob.get()).text);
  EXPECT_EQ("\ntheirs", s.buf->byThing.at(room.get()).text);
  s.buf->byThing.clear();
}

TEST_F(StateTest, FailingHandlerReleasesTheLockAndDropsItsOutput) {
  EXPECT_THROW(s.Parse("fail"), std::runtime_error);
  EXPECT_TRUE(BWL.try_lock());
  BWL.unlock();
  EXPECT_TRUE(s.buf->byThing.empty());
  EXPECT_EQ("PLAYER", bob->As[AsKey::DynamicAlias]);
  EXPECT_EQ("", Told(bob));
}

TEST_F(StateTest, LogTagsTheActor) {
  s.Log("took {} of {}", 2, "apples");
  const auto lines = Logged("took 2 of apples");
  ASSERT_EQ(1u, lines.size());
  EXPECT_THAT(lines[0],
              ::testing::HasSubstr("[" + bob->UID() + "] took 2 of apples"));
}

TEST_F(StateTest, StatusUpdateGoesStraightToTheMailbox) {
  bob->As.Set(AsKey::StatusSeq,
              "\x1b"
              "7\x1b[24;1H");
  bob->Int.Set(IntKey::HealthCurrent, 7);
  bob->Int.Set(IntKey::HealthMaximum, 30);
  std::lock_guard lock(BWL);
  s.StatusUpdate(bob);
  s.StatusUpdate(bob);  // the same line again is a dropped repeat
  EXPECT_THAT(Messages(bob), ElementsAre("\x1b"
                                         "7\x1b[24;1H Health: 7/30\x1b"
                                         "8"));
  EXPECT_TRUE(s.buf->byThing.empty());
}

// A typed word is upper-cased before it is looked up: a word of the table
// in any other case could never be typed.
TEST(CommandTable, HoldsEveryWordOnceInUpperCase) {
  std::set<std::string_view> words;
  for (const auto& row : commandTable()) {
    EXPECT_FALSE(row.words.empty()) << row.name;
    for (auto w : row.words) {
      EXPECT_TRUE(words.insert(w).second) << "repeated: " << w;
      EXPECT_EQ(text::ToUpperCapitalSharpS(w), w) << row.name;
    }
  }
}

TEST(CommandTable, RegistersWordsWithHandlersAndLogsTheCount) {
  std::vector<std::string> logged;
  log::SetSink([&](std::string_view line) { logged.emplace_back(line); });
  std::lock_guard lock(BWL);
  int n = RegisterCommandHandlers();
  log::SetSink({});

  // Every word of a line with a handler runs that handler; the words a
  // player may see are those, less the empty word and the scripted ones.
  size_t withHandler = 0;
  std::vector<std::string> seen;
  for (const auto& row : commandTable()) {
    for (auto w : row.words) {
      EXPECT_EQ(row.handler, handlerFor(w)) << "word: " << w;
      if (row.handler) ++withHandler;
      if (row.handler && !w.empty() && !w.starts_with('$')) {
        seen.emplace_back(w);
      }
    }
  }
  std::ranges::sort(seen);
  EXPECT_EQ(withHandler, static_cast<size_t>(n));
  EXPECT_EQ(withHandler, commandHandlers.size());
  EXPECT_EQ(seen, commandNames);
  EXPECT_EQ(nullptr, handlerFor("XYZZY"));
  ASSERT_EQ(1u, logged.size());
  EXPECT_THAT(logged[0], ::testing::HasSubstr(
                             fmt::format("Registered {} command handlers", n)));
}

TEST(CommandTable, MapsEveryEventToItsScriptedCommand) {
  std::lock_guard lock(BWL);
  RegisterCommandHandlers();
  std::set<EventKey> mapped;
  for (const auto& [e, command] : eventCommands) mapped.insert(e);
  EXPECT_EQ(std::set<EventKey>(kEventKeys.begin(), kEventKeys.end()), mapped);
  for (auto e : kEventKeys) {
    EXPECT_EQ(fmt::format("${}", text::ToUpperCapitalSharpS(NameOf(e))),
              eventCommands.at(e));
    // A fired event runs its command: it must have a handler.
    EXPECT_NE(nullptr, handlerFor(eventCommands.at(e))) << NameOf(e);
  }
}

}  // namespace
}  // namespace tarnvel::core
