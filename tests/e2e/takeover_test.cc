// A login to an account whose character is in the game takes the character
// over from the connection playing it: the old connection is told and
// closed, the new one plays on where the character stands, and takeovers
// racing each other leave exactly one connection holding the character.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "login/password.h"
#include "world_copy.h"

namespace tarnvel::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kAccount = "takeover-account";
constexpr std::string_view kPassword = "correct horse";
constexpr std::string_view kPasswordPrompt =
    "Enter the password for your account ID or just press enter to cancel.";
constexpr std::string_view kTakenOver =
    "\033[31m\nYour character has been taken over by a new connection.\n";
constexpr std::string_view kYouTakeOver =
    "\n\033[32mYou take over your character.";
constexpr std::string_view kRestored =
    "\n\033[33mAnn's connection has been restored.";
constexpr std::string_view kInUse = "The account ID is already logged in.";
constexpr std::string_view kIncorrect = "Account ID or password is incorrect.";
constexpr std::string_view kHallExits = "You see exits: \033[0mnorth";
constexpr std::string_view kGardenExits = "You see exits: \033[0msouth";

// Ann's account file: Ann carries a red ball.
void WriteAnn(const Server& server) {
  const std::string key = login::AccountKey(kAccount);
  const std::string salt = login::NewSalt(32);
  std::ofstream(server.PlayerFile(key))
      << "    Account: " << key << "\n"
      << "    Created: Tue, 01 Jun 2021 18:04:05 +0000\n"
      << "   Password: " << login::PasswordDigest(salt, kPassword) << "\n"
      << "     Player: #UID-7\n"
      << "       Salt: " << salt << "\n"
      << "%%\n"
      << "      Ref: #UID-7\n"
      << "     Name: Ann\n"
      << "    Alias: PLAYER ANN\n"
      << "Inventory: #UID-8\n"
      << "\nAn adventurer, just like you.\n"
      << "%%\n"
      << "  Ref: #UID-8\n"
      << " Name: a red ball\n"
      << "Alias: BALL\n"
      << "%%\n";
}

// A connection at the account prompt, with the screen it answered the
// probe with.
struct Connection {
  explicit Connection(int port, int rows = 25, int cols = 80)
      : term(port), screen(term.AnswerProbe(rows, cols)) {
    term.ReadToAccountPrompt();
  }

  // Types Ann's account ID and password; returns the front end's answer,
  // up to the input sequence after it.
  std::string LogIn(std::string_view password = kPassword) {
    term.Send(std::string(kAccount) + "\n");
    term.ReadUntil(std::string(kPasswordPrompt) + screen.Input());
    term.Send(std::string(password) + "\n");
    return term.ReadUntil(screen.Input());
  }

  // Types line and returns everything up to the end of the answer, which
  // ends with until.
  std::string Do(std::string_view line, std::string_view until) {
    term.Send(std::string(line) + "\n");
    std::string got = term.ReadUntil(until);
    return got + term.ReadUntil(screen.Input());
  }

  Terminal term;
  Screen screen;
};

// Reads what arrives on t until it holds one of needles or timeout has
// passed; returns all of it.
std::string ReadUntilAny(Terminal& t, const std::vector<std::string>& needles,
                         std::chrono::milliseconds timeout = 5000ms) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until && !t.Closed()) {
    got += t.ReadFor(20ms);
    for (const std::string& n : needles) {
      if (got.find(n) != std::string::npos) return got;
    }
  }
  ADD_FAILURE() << "none of the answers arrived: "
                << testing::PrintToString(got);
  return got;
}

int Count(const std::string& text, std::string_view needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// Waits until the log holds needle at least n times.
bool WaitLogCount(const Server& server, std::string_view needle, int n) {
  for (int i = 0; i < 500; ++i) {
    if (Count(server.Log(), needle) >= n) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Ann logged in on a connection of her own, at the end of her first look.
std::unique_ptr<Connection> AnnPlaying(const Server& server) {
  auto ann = std::make_unique<Connection>(server.Port());
  EXPECT_THAT(ann->LogIn(), HasSubstr("Welcome back Ann!"));
  ann->term.ReadUntil(kHallExits);
  ann->term.ReadUntil(ann->screen.Input());
  return ann;
}

TEST(Takeover, SecondConnectionTakesTheCharacterOverWhereItStands) {
  Server server;
  WriteAnn(server);
  const std::string key = login::AccountKey(kAccount);
  std::unique_ptr<Connection> first = AnnPlaying(server);
  // The login rewrote the old password record; the file stays as it is now.
  ASSERT_TRUE(server.WaitLog("Password record upgraded for: " + key));
  const std::string file = ReadFile(server.PlayerFile(key));
  first->Do("north", kGardenExits);
  Terminal bob(server.Port());
  bob.AnswerProbe();
  Arrive(bob, "bob-account", "Bob");
  bob.Send("north\n");
  bob.ReadUntil(kGardenExits);
  bob.ReadFor(100ms);
  // From here on the first connection sends nothing.
  first->term.ReadFor(100ms);

  // A screen of another size: the takeover draws for this one.
  Connection second(server.Port(), 30, 100);
  EXPECT_EQ(second.screen.Wrap("\n\033[0m\033[35m>"), second.LogIn());
  const std::string arrived = second.term.ReadUntil(kGardenExits);
  EXPECT_THAT(arrived, HasSubstr(second.screen.Output() + "\033[0m" +
                                 "\r\n\033[32mYou take over your "
                                 "character.\r\n\033[36m[Test Garden]"));
  EXPECT_THAT(arrived, HasSubstr("You see Bob here."));
  EXPECT_THAT(arrived, Not(HasSubstr("Welcome back")));
  second.term.ReadUntil(second.screen.Input());

  const std::string old = first->term.ReadToEOF();
  EXPECT_THAT(old, HasSubstr(first->screen.Wrap(kTakenOver)));
  EXPECT_THAT(old, EndsWith(first->screen.Reset()));
  EXPECT_THAT(old, Not(HasSubstr("Bye bye")));
  first.reset();
  bob.ReadUntil(Screen{}.Wrap(kRestored));

  EXPECT_THAT(second.Do("inventory", "a red ball"), HasSubstr("a red ball"));
  EXPECT_TRUE(server.WaitLog("Takeover of " + key + " from ???:"))
      << server.Log();
  // The old connection left without its $QUIT: nothing saved, nothing
  // junked, nobody told that Ann was leaving.
  EXPECT_EQ(file, ReadFile(server.PlayerFile(key)));
  EXPECT_THAT(server.Log(), Not(HasSubstr("Quitting:")));
  EXPECT_THAT(bob.ReadFor(200ms), Not(HasSubstr("Bye Bye")));

  Connection third(server.Port());
  third.LogIn();
  EXPECT_THAT(third.term.ReadUntil(kGardenExits),
              HasSubstr(third.screen.Output() + "\033[0m" +
                        "\r\n\033[32mYou take over your character."));
  third.term.ReadUntil(third.screen.Input());
  EXPECT_THAT(second.term.ReadToEOF(),
              HasSubstr(second.screen.Wrap(kTakenOver)));
  EXPECT_THAT(third.Do("save", "You have been saved."),
              HasSubstr("\033[32mYou have been saved."));
  QuitSavedAndGone(third.term);
  EXPECT_THAT(ReadFile(server.PlayerFile(key)), HasSubstr("a red ball"));

  // The account is free again: an ordinary login follows.
  Connection again(server.Port());
  EXPECT_THAT(again.LogIn(), HasSubstr("Welcome back Ann!"));
}

TEST(Takeover, SwitchedOffTheAccountInUseIsRefused) {
  ServerOptions o;
  o.extra = "Login.Takeover: false";
  Server server(o);
  WriteAnn(server);
  std::unique_ptr<Connection> first = AnnPlaying(server);

  Connection second(server.Port());
  const std::string answer = second.LogIn();
  EXPECT_THAT(answer, HasSubstr(kInUse));
  EXPECT_THAT(answer, Not(HasSubstr("You take over")));
  EXPECT_THAT(first->Do("look", kHallExits), Not(HasSubstr("taken over")));
  EXPECT_THAT(server.Log(), Not(HasSubstr("Takeover of")));
}

TEST(Takeover, WrongPasswordTakesNothingOver) {
  Server server;
  WriteAnn(server);
  std::unique_ptr<Connection> first = AnnPlaying(server);

  Connection second(server.Port());
  EXPECT_THAT(second.LogIn("wrong horse"), HasSubstr(kIncorrect));
  ASSERT_TRUE(server.WaitLog("Invalid password for:"));
  EXPECT_THAT(first->Do("look", kHallExits), Not(HasSubstr("taken over")));
  EXPECT_THAT(server.Log(), Not(HasSubstr("Takeover of")));
}

// Two connections type the right password at once, again and again, each
// time against whichever connection holds the character: every takeover
// ends exactly one holder, and one connection is left playing.
TEST(Takeover, RacingTakeoversLeaveExactlyOneHolder) {
  Server server;
  WriteAnn(server);
  std::unique_ptr<Connection> holder = AnnPlaying(server);
  int takeovers = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<Connection>> racers;
    for (int i = 0; i < 2; ++i) {
      racers.push_back(std::make_unique<Connection>(server.Port()));
      racers.back()->term.Send(std::string(kAccount) + "\n");
      racers.back()->term.ReadUntil(std::string(kPasswordPrompt) +
                                    racers.back()->screen.Input());
    }
    for (auto& r : racers) r->term.Send(std::string(kPassword) + "\n");
    std::vector<std::string> seen(2);
    for (int i = 0; i < 2; ++i) {
      seen[i] = ReadUntilAny(racers[i]->term,
                             {std::string(kInUse), std::string(kGardenExits),
                              std::string(kHallExits)});
      if (seen[i].find("You take over your character.") != std::string::npos) {
        ++takeovers;
      }
    }
    // Every takeover has ended the connection it took the character from.
    ASSERT_TRUE(WaitLogCount(server, "Takeover of", takeovers));
    ASSERT_TRUE(
        WaitLogCount(server, "taken over by a new connection", takeovers));
    EXPECT_EQ(takeovers, Count(server.Log(), "Takeover of"));
    EXPECT_THAT(holder->term.ReadToEOF(),
                HasSubstr("Your character has been taken over"));

    std::unique_ptr<Connection> next;
    for (int i = 0; i < 2; ++i) {
      if (seen[i].find("You take over") == std::string::npos) continue;
      seen[i] += racers[i]->term.ReadFor(100ms);
      if (seen[i].find("taken over by a new connection") != std::string::npos) {
        racers[i]->term.ReadToEOF();
        continue;
      }
      EXPECT_EQ(nullptr, next) << "two connections hold the character";
      next = std::move(racers[i]);
    }
    ASSERT_NE(nullptr, next) << "nobody holds the character";
    EXPECT_THAT(next->Do("look", kHallExits), HasSubstr("[Test Hall]"));
    holder = std::move(next);
  }
  QuitSavedAndGone(holder->term);
  EXPECT_EQ(1, Count(server.Log(), "Quitting:"));
  Connection again(server.Port());
  EXPECT_THAT(again.LogIn(), HasSubstr("Welcome back Ann!"));
  EXPECT_THAT(again.Do("inventory", "a red ball"), HasSubstr("a red ball"));
}

// A fight in the bundled world goes on across the takeover: the rounds
// reach the new connection.
TEST(Takeover, FightGoesOnOnTheNewConnection) {
  WorldServer server({.rewrites = {{"town.trj", "GOOSE", "Health",
                                    "AFTER→10S MAXIMUM→200 RESTORE→1"},
                                   {"town.trj", "GOOSE", "OnAction",
                                    "$ACT pulls up a beakful of grass."}}});
  Player ann(server.Port());
  ann.Create("fighting-ann", "Ann");
  ASSERT_TRUE(ann.Walk("s", "Tanner's Lane"));
  ASSERT_TRUE(ann.Walk("s", "Village Green"));
  ASSERT_TRUE(ann.Do("hit goose", "\n\033[32mYou attack the white goose!"));
  std::vector<std::string> rounds;
  for (int d = 2; d <= 4; ++d) {
    const std::string dt = " doing " + std::to_string(d) + " damage.";
    rounds.push_back("\n\033[32mYou hit the white goose" + dt);
    rounds.push_back("\n\033[31mThe white goose hits you" + dt);
  }
  ASSERT_GE(ann.ExpectAny(rounds, 10000ms), 0);

  Player again(server.Port());
  again.Login("fighting-ann");
  EXPECT_THAT(again.Transcript(), HasSubstr("You take over your character."));
  EXPECT_GE(again.ExpectAny(rounds, 10000ms), 0);
  EXPECT_GE(again.ExpectAny(rounds, 10000ms), 0);
  EXPECT_THAT(ann.Term().ReadToEOF(),
              HasSubstr("Your character has been taken over"));
}

}  // namespace
}  // namespace tarnvel::e2e
