// End-to-end tests of finding and reaching other players (WHO, PAGE, REPLY,
// AWAY, EMOTE) between three players in different places of the bundled
// world, of HELP from the bundled topics, and of the checker's report of
// commands that no help topic covers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "world_copy.h"

namespace tarnvel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Green(std::string_view s) { return "\n\033[32m" + std::string(s); }
std::string Yellow(std::string_view s) { return "\n\033[33m" + std::string(s); }
std::string Red(std::string_view s) { return "\n\033[31m" + std::string(s); }

// Whether any message p received since mark holds text.
bool Heard(Player& p, std::size_t mark, std::string_view text) {
  for (const std::string& m : p.MessagesSince(mark)) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

// Ann in the bakery, Bob on the high street, Cid in the tanners' lane: three
// places around the market square where they all arrive.
class ThreePlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<WorldServer>();
    ann = std::make_unique<Player>(server->Port());
    ann->Create("players-ann-account", "Ann");
    bob = std::make_unique<Player>(server->Port());
    bob->Create("players-bob-account", "Bob");
    cid = std::make_unique<Player>(server->Port());
    cid->Create("players-cid-account", "Cid");
    ASSERT_TRUE(ann->Walk("w", "Hobb's Bakery"));
    ASSERT_TRUE(bob->Walk("n", "High Street"));
    ASSERT_TRUE(cid->Walk("s", "Tanner's Lane"));
  }

  std::unique_ptr<WorldServer> server;
  std::unique_ptr<Player> ann, bob, cid;
};

TEST_F(ThreePlayers, FindAndReachEachOtherAcrossTheWorld) {
  ASSERT_TRUE(
      bob->Do("away feeding the cat", Green("You are away: feeding the cat.")));
  ASSERT_TRUE(ann->Do("who", Green("Players in the game:\n\n\033[0m"
                                   "  Ann\n"
                                   "  Bob  away: feeding the cat\n"
                                   "  Cid\n") +
                                 Green("3 players in the game.")));

  // A page reaches Bob on the high street; Ann learns he is away.
  std::size_t cidMark = cid->Mark();
  ASSERT_TRUE(ann->Do("page BOB Are you at the smithy?",
                      Green("You page Bob: Are you at the smithy?") +
                          Yellow("Bob is away: feeding the cat.")));
  ASSERT_TRUE(bob->Expect(Green("Ann pages you: Are you at the smithy?")));

  // Bob's reply ends his being away and goes back to Ann.
  ASSERT_TRUE(bob->Do("reply Back now, on my way.",
                      Green("You are no longer away.") +
                          Green("You page Ann: Back now, on my way.")));
  ASSERT_TRUE(ann->Expect(Green("Bob pages you: Back now, on my way.")));
  ASSERT_TRUE(ann->Do("WHO", Green("Players in the game:\n\n\033[0m"
                                   "  Ann\n  Bob\n  Cid\n") +
                                 Green("3 players in the game.")));
  EXPECT_FALSE(Heard(*cid, cidMark, "pages"));

  // Nobody has paged Cid yet, and there is no Zed.
  ASSERT_TRUE(cid->Do("reply hello?", Red("No one has paged you.")));
  ASSERT_TRUE(cid->Do("page zed hello",
                      Red("There is no one called 'zed' in the game.")));
  ASSERT_TRUE(cid->Do("page bob See you at the inn.",
                      Green("You page Bob: See you at the inn.")));
  ASSERT_TRUE(bob->Expect(Green("Cid pages you: See you at the inn.")));
  std::size_t annMark = ann->Mark();
  ASSERT_TRUE(bob->Do("reply Later.", Green("You page Cid: Later.")));
  ASSERT_TRUE(cid->Expect(Green("Bob pages you: Later.")));
  EXPECT_FALSE(Heard(*ann, annMark, "Later."));

  // An emote is seen in the room alone: Cid joins Ann in the bakery.
  ASSERT_TRUE(cid->Walk("n", "Market Square"));
  ASSERT_TRUE(cid->Walk("w", "Hobb's Bakery"));
  std::size_t bobMark = bob->Mark();
  ASSERT_TRUE(ann->Do(": waves flour off her apron.",
                      Green("Ann waves flour off her apron.")));
  ASSERT_TRUE(cid->Expect(Yellow("Ann waves flour off her apron.")));
  ASSERT_TRUE(cid->Do("emote bows.", Green("Cid bows.")));
  ASSERT_TRUE(ann->Expect(Yellow("Cid bows.")));
  EXPECT_FALSE(Heard(*bob, bobMark, "waves"));
  EXPECT_FALSE(Heard(*bob, bobMark, "bows"));
}

TEST_F(ThreePlayers, HelpShowsTheBundledTopics) {
  ann->Send("help");
  ASSERT_TRUE(ann->ExpectText(Typed("help", "\nHelp is available on:\n")));
  ASSERT_TRUE(ann->ExpectText("NEWBIE"));
  ASSERT_TRUE(
      ann->ExpectText("\n\nType HELP and a topic, such as HELP NEWBIE."));
  ann->Send("help page");
  ASSERT_TRUE(ann->ExpectText(
      Typed("help page",
            "\n\033[32mPAGE\033[0m\n\n  PAGE <name> <message>\n\n"
            "Sends a message to a player anywhere in the world")));
  // Any word of a command finds its topic.
  ann->Send("help :");
  ASSERT_TRUE(ann->ExpectText(Typed("help :", "\n\033[32mEMOTE\033[0m\n")));
  ASSERT_TRUE(ann->Do("HELP Juggling",
                      Red("There is no help on 'Juggling'. Try HELP for a "
                          "list.")));
  EXPECT_THAT(server->Log(), HasSubstr("help topics"));
  EXPECT_THAT(server->Log(), Not(HasSubstr("warning")));
}

// Runs the server's checker on dataDir; returns its exit status and fills
// out with what it printed on both streams.
int Check(const std::string& dataDir, std::string& out) {
  const std::string command =
      std::string(SERVER_BINARY) + " --check --config " + dataDir + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HelpCheck, NamesEveryCommandWithoutATopic) {
  const test::TempDir tmp("helpcheck");
  const std::string dir = tmp.Path();
  fs::create_directories(dir + "/zones");
  fs::create_directories(dir + "/help");
  fs::copy(std::string(E2E_TESTDATA) + "/zones/test.trj", dir + "/zones");
  std::ofstream(dir + "/config.trj") << "Stats.Rate: 0s\n%%\n";
  std::ofstream(dir + "/help/some.trj")
      << "Topic: LOOK\nAliases: L\n\nLooks around.\n%%\n"
         "Topic: DIRECTIONS\nAliases: N S\n\nWalks.\n%%\n";

  std::string out;
  EXPECT_EQ(1, Check(dir, out)) << out;
  EXPECT_THAT(out, HasSubstr("Loaded 2 help topics"));
  EXPECT_THAT(out, HasSubstr("\nwarning: command without a help topic: WHO\n"));
  EXPECT_THAT(out,
              HasSubstr("\nwarning: command without a help topic: NORTH\n"));
  for (const char* covered : {"LOOK", "L", "N", "S"}) {
    EXPECT_THAT(out, Not(HasSubstr(std::string("without a help topic: ") +
                                   covered + "\n")))
        << covered;
  }
}

}  // namespace
}  // namespace tarnvel::e2e
