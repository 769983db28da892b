// Accounts under attack: old password records upgraded at login, throttled
// password guessing, and the limit on connections that have not logged in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "login/password.h"
#include "login/password_hash.h"
#include "recordjar/recordjar.h"

namespace tarnvel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kIncorrect = "Account ID or password is incorrect.";
constexpr std::string_view kPasswordPrompt =
    "Enter the password for your account ID or just press enter to cancel.";

// The part of an account file after its header: a player named Ann with a
// bag whose free text has spacing a rewrite must keep.
constexpr std::string_view kPlayerRecords =
    "       Ref: #UID-7\n"
    "      Name: Ann\n"
    "     Alias: PLAYER ANN\n"
    "    Gender: FEMALE\n"
    "    Health: AFTER→10S CURRENT→30 MAXIMUM→30 RESTORE→2\n"
    "\n"
    "An adventurer,   just like you.\n"
    "%%\n";

// Writes the file of account as the server wrote them before password
// hashes: a salted SHA-512 digest and its salt. Returns the whole text.
std::string WriteOldAccount(const Server& server, std::string_view account,
                            std::string_view password) {
  const std::string key = login::AccountKey(account);
  const std::string salt = login::NewSalt(32);
  std::ostringstream out;
  out << "    Account: " << key << "\n"
      << "    Created: Tue, 01 Jun 2021 18:04:05 +0000\n"
      << "   Password: " << login::PasswordDigest(salt, password) << "\n"
      << "     Player: #UID-7\n"
      << "       Salt: " << salt << "\n"
      << "%%\n"
      << kPlayerRecords;
  std::ofstream(server.PlayerFile(key)) << out.str();
  return out.str();
}

recordjar::Record Header(const std::string& text) {
  std::istringstream in(text);
  recordjar::Jar jar = recordjar::Read(in, "description");
  return jar.empty() ? recordjar::Record{} : jar.front();
}

// The lines of log that hold needle.
std::vector<std::string> Lines(const std::string& log,
                               std::string_view needle) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Sends the account ID and waits for the password prompt.
void ToPasswordPrompt(Terminal& t, std::string_view account,
                      std::chrono::milliseconds timeout = 5000ms) {
  t.Send(std::string(account) + "\n");
  t.ReadUntil(kPasswordPrompt, timeout);
}

TEST(Accounts, OldRecordLogsInIsUpgradedAndLogsInAgain) {
  Server server;
  const std::string account = "legacy-account";
  const std::string key = login::AccountKey(account);
  WriteOldAccount(server, account, "old password");

  {
    Terminal t(server.Port());
    t.AnswerProbe();
    t.ReadToAccountPrompt();
    ToPasswordPrompt(t, account);
    t.Send("old password\n");
    t.ReadUntil("Welcome back Ann!");
    ASSERT_TRUE(server.WaitLog("Password record upgraded for: " + key));

    // Rewritten at login, before any save: the header holds a hash with the
    // configured cost, the salt is left empty, the player is as it was.
    const std::string file = ReadFile(server.PlayerFile(key));
    recordjar::Record h = Header(file);
    EXPECT_THAT(h["PASSWORD"], StartsWith("$argon2id$v=19$m=8,t=1,p=1$"));
    EXPECT_TRUE(h.contains("SALT"));
    EXPECT_EQ("", h["SALT"]);
    EXPECT_EQ(login::Verdict::kRight,
              login::VerifyPassword(h["PASSWORD"], "", "old password",
                                    {8, 64 * 1024}));
    EXPECT_EQ(kPlayerRecords, file.substr(file.find("%%\n") + 3));
    t.Send("QUIT\n");
    t.ReadToEOF();
  }

  Terminal again(server.Port());
  again.AnswerProbe();
  again.ReadToAccountPrompt();
  ToPasswordPrompt(again, account);
  again.Send("wrong password\n");
  again.ReadUntil(kIncorrect);
  ToPasswordPrompt(again, account);
  again.Send("old password\n");
  again.ReadUntil("Welcome back Ann!");
  // Upgraded once: the second login found the new form.
  EXPECT_EQ(1u, Lines(server.Log(), "Password record upgraded").size());
}

TEST(Accounts, FiveWrongPasswordsCloseTheConnectionAndDelayTheNext) {
  ServerOptions o;
  o.failDelay = "100ms";
  o.failDelayMax = "400ms";
  Server server(o);
  const std::string account = "guessed-account";
  const std::string key = login::AccountKey(account);
  WriteOldAccount(server, account, "the right one");

  Terminal t(server.Port());
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  // The owner waits at the password prompt on a connection of its own.
  Terminal next(server.Port());
  next.AnswerProbe();
  next.ReadToAccountPrompt();
  ToPasswordPrompt(next, account);
  const auto start = Clock::now();
  auto fifth = start;
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    ToPasswordPrompt(t, account);
    fifth = Clock::now();
    t.Send("guess number " + std::to_string(i) + "\n");
    t.ReadUntil(kIncorrect);
  }
  // A new connection gains nothing: its guess waits for the delay the
  // account's fifth failure earned, and then the right password still lets
  // its owner in.
  next.Send("the right one\n");
  next.ReadUntil("Welcome back Ann!");
  EXPECT_GE(Clock::now() - fifth, 400ms);

  const std::string rest = t.ReadToEOF();
  EXPECT_THAT(rest, HasSubstr("Bye bye!"));
  EXPECT_THAT(rest, Not(HasSubstr("Enter your account ID")));
  // Waits of 100, 200, 400 and 400 ms came before the second to fifth
  // password prompts (the connection's count; the account's turns waited
  // as long).
  EXPECT_GE(Clock::now() - start, 1100ms);
  ASSERT_TRUE(server.WaitLog(
      "Login failure 5 from ???:" + std::to_string(t.LocalPort()) + " (5 for " +
      key + "): too many, closing the connection"));
  for (const std::string& line : Lines(server.Log(), "Login failure")) {
    EXPECT_THAT(line, Not(HasSubstr("127.0.0.1")));
  }
}

constexpr std::string_view kTooMany =
    "Too many players are logging in right now.";

// Answers the probe and arrives in the test hall as a new character.
void ProbeAndArrive(Terminal& t, std::string_view account,
                    std::string_view name) {
  t.AnswerProbe();
  Arrive(t, account, name);
}

void Look(Terminal& t) {
  t.Send("look\n");
  t.ReadUntil("A plain hall with bare walls");
}

// A connection that is sent the probe and never answers it.
std::unique_ptr<Terminal> Silent(int port) {
  auto t = std::make_unique<Terminal>(port);
  t->ReadUntil("\033[6n");
  return t;
}

// Connects until the server sends the probe instead of refusing for too
// many logins (it counts a closed connection out once it notices the close)
// or the cap runs out. The probe has been read.
std::unique_ptr<Terminal> Admitted(int port) {
  const auto until = Clock::now() + 10s;
  for (;;) {
    auto t = std::make_unique<Terminal>(port);
    std::string first = t->ReadFor(300ms);
    if (first.find("\033[6n") != std::string::npos) return t;
    if (Clock::now() > until) {
      ADD_FAILURE() << "still refused: " << first;
      return t;
    }
  }
}

// The limit counts connections that have not logged in: players in the game
// and a new login carry on while probe-silent connections fill it, and each
// held connection gives its place back on its way out.
TEST(Accounts, PendingLimitRefusesBeyondItWhilePlayersPlayAndLogIn) {
  ServerOptions o;
  o.loginTimeout = "2s";
  o.extra = "Login.MaxPending: 3\nLogin.ProbeTimeout: 1s\n";
  Server server(o);

  Terminal ann(server.Port());
  ProbeAndArrive(ann, "pending-account-1", "Ann");

  std::vector<std::unique_ptr<Terminal>> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(Silent(server.Port()));
  Terminal refused(server.Port());
  std::string text = refused.ReadToEOF();
  EXPECT_THAT(text, HasSubstr(kTooMany)) << text;
  EXPECT_THAT(text, Not(HasSubstr("\033[6n")));
  Look(ann);

  // A connection leaving during the probe frees its place for a player.
  silent.pop_back();
  std::unique_ptr<Terminal> bob = Admitted(server.Port());
  bob->Send("\033[25;80R");
  bob->CreateAccount("pending-account-2", "secret-password", "Bob");
  bob->ReadUntil("You see exits: \033[0mnorth");
  Look(*bob);
  Look(ann);

  // Unanswered, the probe gives up after its time and the front end greets
  // an 80x25 terminal; the front end's own time-out then ends it, and the
  // place is given back.
  for (auto& t : silent) {
    t->ReadUntil("Enter your account ID", 10s);
    EXPECT_THAT(t->ReadToEOF(10s), HasSubstr("Idle connection terminated"));
  }
  silent.clear();
  for (int i = 0; i < 3; ++i) silent.push_back(Admitted(server.Port()));
  Terminal full(server.Port());
  EXPECT_THAT(full.ReadToEOF(), HasSubstr(kTooMany));
}

// Connections from one address fill only that address's places: its next
// one is refused while a player from another address logs in and plays,
// and one of its own leaving lets it in again.
TEST(Accounts, PendingLimitPerAddressLeavesOtherAddressesFree) {
  ServerOptions o;
  o.maxPendingPerAddress = 3;
  o.extra = "Login.MaxPending: 10\n";
  Server server(o);

  std::vector<std::unique_ptr<Terminal>> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(Silent(server.Port()));
  Terminal refused(server.Port());
  std::string text = refused.ReadToEOF();
  EXPECT_THAT(text, HasSubstr(kTooMany)) << text;
  EXPECT_THAT(text, Not(HasSubstr("\033[6n")));

  Terminal elsewhere(server.Port(), FromAddress{"127.0.0.2"});
  ProbeAndArrive(elsewhere, "per-address-1", "Cyd");
  Look(elsewhere);

  silent.pop_back();
  silent.push_back(Admitted(server.Port()));
}

// A new account is on disk before its player can act: another connection
// finds it at once, and it outlives a server killed before any save.
TEST(Accounts, NewAccountIsKeptAsItsCharacterEntersTheWorld) {
  const std::string key = login::AccountKey("kept-at-once-1");
  // Not taken over: the account's being in use is what is tested here.
  ServerOptions o;
  o.extra = "Login.Takeover: false";
  auto first = std::make_unique<Server>(o);
  Terminal kim(first->Port());
  kim.AnswerProbe();
  Arrive(kim, "kept-at-once-1", "Kim");
  ASSERT_TRUE(std::filesystem::exists(first->PlayerFile(key)));

  // The right password is known while Kim plays: the account is in use, not
  // unknown, and it cannot be created again.
  Terminal again(first->Port());
  Screen s = again.AnswerProbe();
  again.ReadToAccountPrompt();
  again.Send("kept-at-once-1\n");
  again.ReadUntil(std::string(kPasswordPrompt) + s.Input());
  again.Send("secret-password\n");
  EXPECT_THAT(again.ReadUntil(s.Input()),
              HasSubstr("The account ID is already logged in."));
  again.Send("\n");
  again.ReadUntil(
      "Enter text to use for your new account ID or just press enter to "
      "cancel." +
      s.Input());
  again.Send("kept-at-once-1\n");
  EXPECT_THAT(again.ReadUntil(s.Input()),
              HasSubstr("The specified Account ID is currently unavailable."));

  const std::string file = ReadFile(first->PlayerFile(key));
  first->Signal(SIGKILL);
  ASSERT_TRUE(first->WaitExit().has_value());
  first.reset();

  Server second;
  std::ofstream(second.PlayerFile(key)) << file;
  Terminal back(second.Port());
  Screen sb = back.AnswerProbe();
  back.ReadToAccountPrompt();
  back.Send("kept-at-once-1\n");
  back.ReadUntil(std::string(kPasswordPrompt) + sb.Input());
  back.Send("secret-password\n");
  EXPECT_THAT(back.ReadUntil("Welcome back Kim!"),
              HasSubstr("Welcome back Kim!"));
}

// A player file cut short is refused with a word and a log line, and
// nothing writes over it: the operator can mend it.
TEST(Accounts, PlayerFileCutShortIsRefusedAndKept) {
  Server server;
  const std::string key = login::AccountKey("cut-short-ann");
  {
    Terminal ann(server.Port());
    ann.AnswerProbe();
    Arrive(ann, "cut-short-ann", "Ann");
    QuitSavedAndGone(ann);
  }
  const std::string whole = ReadFile(server.PlayerFile(key));
  ASSERT_THAT(whole, HasSubstr("Ann"));
  const std::string cut = whole.substr(0, whole.size() / 2);
  std::ofstream(server.PlayerFile(key)) << cut;

  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  t.Send("cut-short-ann\n");
  t.ReadUntil(std::string(kPasswordPrompt) + s.Input());
  t.Send("secret-password\n");
  EXPECT_THAT(t.ReadUntil(s.Input()),
              HasSubstr("\033[31mYour account cannot be read just now. Please "
                        "try again later."));
  EXPECT_TRUE(server.WaitLog("Cannot read account file " +
                             server.PlayerFile(key) +
                             ": it ends inside a record"))
      << server.Log();
  EXPECT_EQ(cut, ReadFile(server.PlayerFile(key)));
}

}  // namespace
}  // namespace tarnvel::e2e
