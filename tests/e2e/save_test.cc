// End-to-end tests of saving: a QUIT whose file cannot be written, a player
// file that is there but cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/password.h"
#include "harness.h"

namespace tarnvel::e2e {
namespace {

const std::string kNotSaved =
    "\033[31mYou could not be saved. Please try again later.";

void Arrive(Terminal& t, std::string_view account, std::string_view name) {
  t.CreateAccount(account, "secret-password", name);
  t.ReadUntil("You see exits:");
  t.ReadFor(100ms);
}

TEST(Saving, QuitWhoseSaveFailsKeepsThePlayerInTheWorld) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  Arrive(t, "failing-quit-1", "Quinn");
  const std::string key = client::AccountKey("failing-quit-1");
  // A directory in the temporary file's place: the file cannot be written.
  const std::string tmp = server.DataDir() + "/players/" + key + ".tmp";
  std::filesystem::create_directory(tmp);

  t.Send("quit\n");
  std::string reply = t.ReadUntil(kNotSaved);
  EXPECT_EQ(std::string::npos, reply.find("You leave this world behind."));
  EXPECT_TRUE(server.WaitLog("Save failed: create " + tmp)) << server.Log();
  t.Send("look\n");
  EXPECT_NE(std::string::npos, t.ReadUntil("You see exits:").find("[Test Hall]"));
  EXPECT_FALSE(t.Closed());
  EXPECT_EQ(std::string::npos, server.Log().find("Quitting: " + key));

  std::filesystem::remove(tmp);
  t.Send("quit\n");
  std::string left = t.ReadToEOF();
  EXPECT_NE(std::string::npos,
            left.find("\n\033[32mYou have been saved.\r\n"
                      "\033[32mYou leave this world behind.\r\n"))
      << testing::PrintToString(left);
  EXPECT_TRUE(std::filesystem::exists(server.PlayerFile(key)));
  (void)s;
}

TEST(Saving, PlayerFileThatCannotBeReadIsNoWrongPassword) {
  Server server;
  const std::string key = client::AccountKey("unreadable-1");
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

}  // namespace
}  // namespace tarnvel::e2e
