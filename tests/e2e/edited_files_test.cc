// Player files edited by hand: numbers far outside what the game ever
// writes are brought into range when the file loads, and play goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

namespace fs = std::filesystem;

// The only player file of server; fails the test when there is not one.
std::string OnlyPlayerFile(const Server& server) {
  std::string found;
  int files = 0;
  for (const auto& entry :
       fs::directory_iterator(server.DataDir() + "/players"))
    if (entry.path().extension() == ".trj") {
      found = entry.path().string();
      ++files;
    }
  EXPECT_EQ(1, files);
  return found;
}

// Replaces the line of field in the file at path by one with value.
void EditField(const std::string& path, const std::string& field,
               const std::string& value) {
  const std::string text = ReadFile(path);
  const std::string edited =
      std::regex_replace(text, std::regex(" *" + field + ": [^\n]*\n"),
                         "    " + field + ": " + value + "\n");
  ASSERT_NE(text, edited);
  std::ofstream(path, std::ios::trunc) << edited;
}

void LogIn(Terminal& t, std::string_view account, std::string_view name) {
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  t.Send(std::string(account) + "\n");
  t.ReadUntil("Enter the password for your account ID");
  t.Send("secret-password\n");
  t.ReadUntil("Welcome back " + std::string(name) + "!");
}

// The numbers of the last status line in text: "10/30" of " Health: 10/30".
std::string LastHealth(const std::string& text) {
  const std::size_t at = text.rfind("Health: ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 8;
  return text.substr(from, text.find('\x1b', from) - from);
}

// Hand-edited health: the numbers far outside what the game writes load
// clamped, and a second and more of play later the player's health is
// where the clamped numbers lead. A restore of the largest 64-bit integer
// used to overflow the health sum one second after login (fatal under the
// sanitizers, a negative health in a release build).
TEST(EditedPlayerFile, ExtremeHealthLoadsClampedAndPlayGoesOn) {
  struct Case {
    std::string health;
    // The health the status line shows a while later; with settles, the
    // health no later event changes.
    std::string after;
    bool settles = true;
  } cases[] = {
      {"AFTER→1S CURRENT→10 MAXIMUM→30 RESTORE→9223372036854775807", "30/30"},
      {"AFTER→1S CURRENT→10 MAXIMUM→30 RESTORE→-9223372036854775808", "10/30"},
      {"AFTER→1S CURRENT→-9223372036854775808 MAXIMUM→30 RESTORE→2", "30/30"},
      {"AFTER→1S CURRENT→10 MAXIMUM→9223372036854775807 RESTORE→2",
       "12/1000000", false},
      {"AFTER→1S CURRENT→9223372036854775807 MAXIMUM→30 RESTORE→2",
       "1000000/30"},
      {"AFTER→-2562047H CURRENT→10 MAXIMUM→30 RESTORE→2", "10/30"},
      {"AFTER→2562047H JITTER→2562047H CURRENT→10 MAXIMUM→30 RESTORE→2",
       "10/30"},
      {"AFTER→1S DUE_IN→2562047H CURRENT→10 MAXIMUM→30 RESTORE→2", "10/30"},
  };
  Server server;
  {
    Terminal t(server.Port());
    t.AnswerProbe();
    Arrive(t, "edited-health", "Edda");
    QuitSavedAndGone(t);
  }
  const std::string file = OnlyPlayerFile(server);
  for (const Case& c : cases) {
    EditField(file, "Health", c.health);
    Terminal t(server.Port());
    LogIn(t, "edited-health", "Edda");
    if (c.settles) {
      // Past the first Health event, and quiet since.
      EXPECT_EQ(c.after, LastHealth(t.ReadFor(1500ms))) << c.health;
    } else {
      t.ReadUntil("Health: " + c.after + "\x1b");
    }
    ASSERT_TRUE(server.Running()) << c.health << "\n" << server.Log();
    QuitSavedAndGone(t);
  }
  EXPECT_TRUE(
      server.WaitLog(fs::path(file).filename().string() + ", record #UID-"))
      << server.Log();
  EXPECT_TRUE(
      server.WaitLog("field HEALTH RESTORE: 9223372036854775807 is "
                     "out of range 0 to 1000000, using 1000000"))
      << server.Log();
}

// A creation date past what 64 bits of nanoseconds hold used to overflow
// when the file loaded.
TEST(EditedPlayerFile, CreationDateBeyondTheClockLoadsClamped) {
  Server server;
  {
    Terminal t(server.Port());
    t.AnswerProbe();
    Arrive(t, "edited-created", "Cato");
    QuitSavedAndGone(t);
  }
  const std::string file = OnlyPlayerFile(server);
  EditField(file, "Created", "Fri, 31 Dec 9999 23:59:59 +0000");

  Terminal t(server.Port());
  LogIn(t, "edited-created", "Cato");
  QuitSavedAndGone(t);
  EXPECT_TRUE(server.WaitLog(fs::path(file).filename().string() +
                             ", record header, field CREATED: Fri, 31 Dec "
                             "9999 23:59:59 +0000 is out of range"))
      << server.Log();
  EXPECT_NE(std::string::npos,
            ReadFile(file).find("Created: Fri, 11 Apr 2262 23:47:16 +0000"))
      << ReadFile(file);
}

}  // namespace
}  // namespace tarnvel::e2e
