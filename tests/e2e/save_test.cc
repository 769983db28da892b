// End-to-end tests of saving: a QUIT whose file cannot be written, a player
// file that is there but cannot be read, shutdown on a signal, autosave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "login/password.h"

namespace tarnvel::e2e {
namespace {

const std::string kNotSaved =
    "\033[31mYou could not be saved. Please try again later.";

TEST(Saving, QuitWhoseSaveFailsKeepsThePlayerInTheWorld) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  Arrive(t, "failing-quit-1", "Quinn");
  const std::string key = login::AccountKey("failing-quit-1");
  // A directory in the temporary file's place: the file cannot be written.
  const std::string tmp = server.DataDir() + "/players/" + key + ".tmp";
  std::filesystem::create_directory(tmp);

  t.Send("quit\n");
  std::string reply = t.ReadUntil(kNotSaved);
  EXPECT_EQ(std::string::npos, reply.find("You leave this world behind."));
  EXPECT_TRUE(server.WaitLog("Save failed: create " + tmp)) << server.Log();
  t.Send("look\n");
  EXPECT_NE(std::string::npos,
            t.ReadUntil("You see exits:").find("[Test Hall]"));
  EXPECT_FALSE(t.Closed());
  EXPECT_EQ(std::string::npos, server.Log().find("Quitting: " + key));

  std::filesystem::remove(tmp);
  QuitSavedAndGone(t);
  EXPECT_TRUE(std::filesystem::exists(server.PlayerFile(key)));
  (void)s;
}

TEST(Saving, PlayerFileThatCannotBeReadIsNoWrongPassword) {
  Server server;
  const std::string key = login::AccountKey("unreadable-1");
  // A directory opens but does not read: an I/O error, not a missing file.
  std::filesystem::create_directory(server.PlayerFile(key));
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  t.Send("unreadable-1\n");
  t.ReadUntil("or just press enter to cancel." + s.Input());
  t.Send("any-password\n");
  std::string reply = t.ReadUntil(s.Input());
  EXPECT_NE(std::string::npos,
            reply.find("\033[31mYour account cannot be read just now. Please "
                       "try again later."))
      << testing::PrintToString(reply);
  EXPECT_EQ(std::string::npos, reply.find("incorrect"));
  EXPECT_TRUE(server.WaitLog("Cannot read account file: read " +
                             server.PlayerFile(key) + ": Is a directory"))
      << server.Log();
}

// Writes an account file for account whose player, name, carries a ball.
void WriteAccountWithBall(const Server& server, std::string_view account,
                          std::string_view name) {
  std::string key = login::AccountKey(account);
  std::string salt = login::NewSalt(32);
  std::ofstream out(server.PlayerFile(key));
  out << "    Account: " << key << "\n"
      << "    Created: Tue, 01 Jun 2021 18:04:05 +0000\n"
      << "   Password: " << login::PasswordDigest(salt, "secret-password")
      << "\n"
      << "     Player: #UID-7\n"
      << "       Salt: " << salt << "\n"
      << "%%\n"
      << "      Ref: #UID-7\n"
      << "     Name: " << name << "\n"
      << "    Alias: PLAYER " << name << "\n"
      << "Inventory: #UID-8\n"
      << "\nAn adventurer, just like you.\n"
      << "%%\n"
      << "  Ref: #UID-8\n"
      << " Name: a red ball\n"
      << "Alias: BALL\n"
      << "%%\n";
}

void LogIn(Terminal& t, std::string_view account) {
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  t.Send(std::string(account) + "\n");
  t.ReadUntil("or just press enter to cancel." + s.Input());
  t.Send("secret-password\n");
  t.ReadUntil("You see exits:");
  t.ReadFor(100ms);
}

const std::string kShuttingDown =
    "\033[31m\nThe server is shutting down. Please come back in a short "
    "while.\n";

TEST(Shutdown, SigtermSavesEveryPlayerTellsThemAndExitsZero) {
  Server server;
  WriteAccountWithBall(server, "shutdown-ann", "Ann");
  Terminal ann(server.Port());
  LogIn(ann, "shutdown-ann");
  Terminal bob(server.Port());
  Screen sb = bob.AnswerProbe();
  Arrive(bob, "shutdown-bob", "Bob");
  // The last commands before the signal: the ball changes hands.
  ann.Send("drop ball\n");
  ann.ReadUntil("You drop");
  bob.Send("get ball\n");
  bob.ReadUntil("You get");

  server.Signal(SIGTERM);
  for (Terminal* t : {&ann, &bob}) {
    std::string rest = t->ReadToEOF(10000ms);
    EXPECT_NE(std::string::npos, rest.find(sb.Wrap(kShuttingDown)))
        << testing::PrintToString(rest);
    EXPECT_NE(std::string::npos, rest.find("You have been saved."))
        << testing::PrintToString(rest);
    EXPECT_TRUE(rest.ends_with(sb.Wrap("\033[32m\nBye bye!\n\n") + sb.Reset()))
        << testing::PrintToString(rest);
  }
  auto status = server.WaitExit(10000ms);
  ASSERT_TRUE(status.has_value()) << server.Log();
  EXPECT_EQ(0, *status) << server.Log();

  std::string annFile =
      ReadFile(server.PlayerFile(login::AccountKey("shutdown-ann")));
  std::string bobFile =
      ReadFile(server.PlayerFile(login::AccountKey("shutdown-bob")));
  EXPECT_NE(std::string::npos, annFile.find("Name: Ann")) << annFile;
  EXPECT_EQ(std::string::npos, annFile.find("red ball")) << annFile;
  EXPECT_NE(std::string::npos, bobFile.find("red ball")) << bobFile;

  std::string log = server.Log();
  auto signalled = log.find("Shutting down on SIGTERM");
  ASSERT_NE(std::string::npos, signalled) << log;
  EXPECT_TRUE(log.ends_with(
      "Shutdown complete: every player saved, every connection closed\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Quitting: ", signalled)) << log;
}

TEST(Shutdown, ASaveThatFailsIsNotReportedAsKept) {
  Server server;
  Terminal ann(server.Port());
  ann.AnswerProbe();
  Arrive(ann, "failing-stop-ann", "Ann");
  // The players' folder gives way to a file: every save from now on fails.
  const std::string players = server.DataDir() + "/players";
  std::filesystem::rename(players, players + ".gone");
  std::ofstream(players) << "not a folder";

  server.Signal(SIGTERM);
  auto status = server.WaitExit(10000ms);
  ASSERT_TRUE(status.has_value()) << server.Log();
  EXPECT_EQ(1, *status) << server.Log();
  const std::string log = server.Log();
  EXPECT_NE(std::string::npos, log.find("Save failed: ")) << log;
  EXPECT_TRUE(log.ends_with(
      "Shutdown complete: 1 saves failed, every connection closed\n"))
      << log;
}

TEST(Autosave, APlayerIsSavedOnThePeriodWithoutAWord) {
  ServerOptions o;
  o.extra = "Server.Autosave: 1s\n";
  Server server(o);
  WriteAccountWithBall(server, "autosave-ann", "Ann");
  const std::string file = server.PlayerFile(login::AccountKey("autosave-ann"));
  Terminal ann(server.Port());
  LogIn(ann, "autosave-ann");
  ann.Send("drop ball\n");
  ann.ReadUntil("You drop");
  // Waits for the file to change, with a generous cap.
  auto until = std::chrono::steady_clock::now() + 20s;
  while (ReadFile(file).find("red ball") != std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  std::string saved = ReadFile(file);
  EXPECT_EQ(std::string::npos, saved.find("red ball")) << saved;
  EXPECT_NE(std::string::npos, saved.find("Name: Ann")) << saved;
  EXPECT_EQ(std::string::npos, ann.ReadFor(300ms).find("saved"));
}

// The environment that gives the player of account a slow disk while the
// file hold exists (see hold_fsync.cc).
std::vector<std::string> SlowDiskFor(std::string_view account,
                                     const std::string& hold) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = asan ? std::string(asan) + ":" : std::string();
  return {std::string("LD_PRELOAD=") + HOLD_FSYNC_LIBRARY,
          "TARNVEL_HOLD_FSYNC=" + hold,
          "TARNVEL_HOLD_MATCH=" + login::AccountKey(account),
          // The sanitizers want to come first among the libraries.
          "ASAN_OPTIONS=" + asanOptions + "verify_asan_link_order=0"};
}

// The inode of the file at path, 0 when there is none: a file replaced by a
// rename has a new one.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits, with a generous cap, until a write is held at the slow disk.
bool Held(const std::string& hold) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(hold + ".held")) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Saving, ASaveHeldUpOnTheDiskDelaysNoOtherPlayer) {
  const std::string hold = "/tmp/tarnvel-hold-" + std::to_string(::getpid()) +
                           "-" + std::to_string(FreePort());
  ServerOptions o;
  o.env = SlowDiskFor("held-save-ann", hold);
  Server server(o);
  Terminal ann(server.Port());
  Screen sa = ann.AnswerProbe();
  Arrive(ann, "held-save-ann", "Ann");
  Terminal bob(server.Port());
  bob.AnswerProbe();
  Arrive(bob, "held-save-bob", "Bob");
  Terminal cy(server.Port());
  cy.AnswerProbe();
  Arrive(cy, "held-save-cyd", "Cyd");

  const ino_t arrived =
      Inode(server.PlayerFile(login::AccountKey("held-save-ann")));
  ASSERT_NE(0u, arrived);
  std::ofstream(hold) << "held";
  ann.Send("save\n");
  ASSERT_TRUE(Held(hold)) << server.Log();
  // Ann's file is stuck on the disk; everyone else plays and saves on.
  bob.Send("save\n");
  bob.ReadUntil("You have been saved.");
  cy.Send("look\n");
  cy.ReadUntil("You see exits:");
  EXPECT_EQ(std::string::npos, ann.ReadFor(100ms).find("You have been saved."));
  // The file written as Ann arrived has not been replaced yet.
  EXPECT_EQ(arrived,
            Inode(server.PlayerFile(login::AccountKey("held-save-ann"))));

  std::filesystem::remove(hold);
  std::string saved =
      sa.Wrap("\n\033[35m>save\033[0m\n\033[32mYou have been saved.");
  EXPECT_NE(std::string::npos, ann.ReadUntil(saved).find(saved));
  std::filesystem::remove(hold + ".held");
}

// A shutdown held up by a slow disk still ends: at once on a second signal,
// or when its time-out passes.
TEST(Shutdown, HeldUpShutdownEndsOnASecondSignalOrItsTimeout) {
  struct Case {
    std::string timeout;
    bool secondSignal;
    std::string logged;
  };
  const Case cases[] = {
      {"60s", true, "Second signal (SIGINT): ending at once"},
      {"1s", false,
       "Shutdown timed out: 1 connections open, 1 saves unwritten"},
  };
  for (const Case& c : cases) {
    const std::string hold = "/tmp/tarnvel-hold-" + std::to_string(::getpid()) +
                             "-" + std::to_string(FreePort());
    ServerOptions o;
    o.env = SlowDiskFor("held-stop-ann", hold);
    o.extra = "Server.ShutdownTimeout: " + c.timeout + "\n";
    Server server(o);
    Terminal ann(server.Port());
    ann.AnswerProbe();
    Arrive(ann, "held-stop-ann", "Ann");
    std::ofstream(hold) << "held";

    server.Signal(SIGTERM);
    ASSERT_TRUE(Held(hold)) << server.Log();
    if (c.secondSignal) server.Signal(SIGINT);
    auto status = server.WaitExit(10000ms);
    ASSERT_TRUE(status.has_value()) << c.logged << "\n" << server.Log();
    EXPECT_EQ(1, *status) << c.logged;
    EXPECT_TRUE(server.Log().ends_with(c.logged + "\n")) << server.Log();
    std::filesystem::remove(hold);
    std::filesystem::remove(hold + ".held");
  }
}

}  // namespace
}  // namespace tarnvel::e2e
