// End-to-end tests of looking, moving, saving and quitting in the game,
// against the real server binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "harness.h"
#include "login/password.h"
#include "recordjar/recordjar.h"

namespace tarnvel::e2e {
namespace {

// What a player reads after typing line: the echo, then the reply.
std::string Typed(std::string_view line, std::string_view reply) {
  // Typed("w", "X") yields a line feed, the prompt and w in magenta, a colour reset, then X.
  // Callers pass the result through Screen::Wrap before they compare it.
  return "\n\033[35m>" + std::string(line) + "\033[0m" + std::string(reply);
}

// The text in others lands between the description and the exits and brings its own line feeds. A
// line about Bob that starts and ends with one stands on its own line, with a blank line before
// the exits.
std::string LookAtHall(std::string_view others) {
  return "\n\033[36m[Test Hall]\033[0m"
         "\nA plain hall with bare walls, kept for testing.\n" +
         std::string(others) + "\n\033[36mYou see exits: \033[0mnorth";
}

TEST(Game, LookAndMovementAreSeenByOthers) {
  Server server;
  Terminal ann(server.Port());
  Screen sa = ann.AnswerProbe();
  Arrive(ann, "look-account-1", "Ann");

  Terminal bob(server.Port());
  Screen sb = bob.AnswerProbe();
  Arrive(bob, "look-account-2", "Bob");
  // Ann has to be in the hall before Bob connects, or she would miss his arrival. Comparing for
  // equality also checks that nothing else reached her first.
  std::string smoke = sa.Wrap(
      "\n\033[33mThere is a cloud of smoke from which Bob emerges coughing "
      "and spluttering.");
  EXPECT_EQ(smoke, ann.ReadUntil(smoke));

  ann.Send("look\n");
  std::string look =
      sa.Wrap(Typed("look", LookAtHall("\n\033[32mYou see Bob here.\n")));
  EXPECT_EQ(look, ann.ReadUntil(look));
  std::string looking = sb.Wrap("\n\033[33mAnn starts looking around.");
  EXPECT_EQ(looking, bob.ReadUntil(looking));

  ann.Send("n\n");
  std::string garden =
      sa.Wrap(Typed("n",
                    "\n\033[36m[Test Garden]\033[0m\nA small walled garden.\n"
                    "\n\033[36mYou see exits: \033[0msouth"));
  EXPECT_EQ(garden, ann.ReadUntil(garden));
  std::string leaves = sb.Wrap("\n\033[33mAnn leaves north.");
  EXPECT_EQ(leaves, bob.ReadUntil(leaves));

  bob.Send("north\n");
  std::string enters = sa.Wrap("\n\033[33mBob enters.");
  EXPECT_EQ(enters, ann.ReadUntil(enters));

  bob.Send("w\n");
  std::string cannot = sb.Wrap(Typed("w", "\n\033[31mYou can't go west."));
  // Bob's own view of the garden, from his move north, has not been read yet, so the refusal is
  // searched for in what arrives instead of being compared with all of it.
  EXPECT_NE(std::string::npos, bob.ReadUntil(cannot).find(cannot));
}

TEST(Game, SaveWritesThePlayerFileAndQuitLeavesUntilTheNextLogin) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  Arrive(t, "save-account-1", "Carl");

  t.Send("save\n");
  std::string saved = s.Wrap(Typed("save", "\n\033[32mYou have been saved."));
  EXPECT_EQ(saved, t.ReadUntil(saved)) << server.Log();

  // The player file is named after the key that AccountKey derives, not after the account ID as
  // typed.
  const std::string key = login::AccountKey("save-account-1");
  const std::string path = server.PlayerFile(key);
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st)) << path;
  EXPECT_EQ(0660u, st.st_mode & 0777);
  std::ifstream in(path);
  recordjar::Jar jar = recordjar::Read(in, "description");
  // Two records are expected, the account header and the player, tied together by the header's
  // PLAYER holding the player's REF.
  ASSERT_EQ(2u, jar.size());
  EXPECT_EQ(key, jar[0]["ACCOUNT"]);
  EXPECT_EQ(jar[1]["REF"], jar[0]["PLAYER"]);
  // The encoded hash carries its own salt, so the Salt field stays empty.
  EXPECT_TRUE(jar[0]["PASSWORD"].starts_with("$argon2id$"))
      << jar[0]["PASSWORD"];
  EXPECT_TRUE(jar[0].contains("SALT"));
  EXPECT_TRUE(jar[0]["SALT"].empty());
  EXPECT_EQ("Carl", jar[1]["NAME"]);

  QuitSavedAndGone(t);
  // Another process writes the log, so the line is waited for instead of looked up once.
  EXPECT_TRUE(server.WaitLog("Quitting: " + key)) << server.Log();

  Terminal again(server.Port());
  Screen s2 = again.AnswerProbe();
  again.ReadToAccountPrompt();
  again.Send("save-account-1\n");
  again.ReadUntil("or just press enter to cancel." + s2.Input());
  again.Send("secret-password\n");
  again.ReadUntil("Welcome back Carl!\r\n");
}

}  // namespace
}  // namespace tarnvel::e2e
