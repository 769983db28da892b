/*
 * Compares SummaryText with complete expected texts from a table of cases, so that the order of
 * the lines, their spacing and the optional ones are all pinned down. Each text is then searched,
 * in lower case, for two words it must not contain.
 */
#include "cmd/swarm/summary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace tarnvel::swarm {
namespace {

using namespace std::chrono_literals;

// Meant for ASCII text: std::tolower is defined only for EOF and the values an unsigned char can
// hold.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(c));
  return s;
}

TEST(SummaryText, SaysWhatTheBotsDidAndWhySomeNeverGotIn) {
  struct Case {
    // Printed when a check fails, since one loop runs through all the cases.
    std::string name;
    RunSummary summary;
    std::string want;
  };
  // Fields a case leaves out keep the zero defaults of RunSummary, and the designators have to
  // follow the order in which the struct declares its members. In the first case 3 bots from
  // number 10 end at 10 + 3 - 1 = 12, and 60,512 ms is shown as 60.5 s. In the third, the failed
  // attempts add up to 0 + 1 + 1 + 2 = 4, while the bots never in are 0 + 1 + 0 + 1 plus the one
  // still trying, 3 in all.
  const std::vector<Case> cases = {
      {"every bot in",
       {.first = 10,
        .launched = 3,
        .botsLoggedIn = 3,
        .logins = 4,
        .commands = 105,
        .bytesReceived = 48213,
        .runTime = 60'512ms},
       "Summary of the run:\n"
       "  bots launched:   3 (BOT10 - BOT12)\n"
       "  logged in:       3 bots, 4 logins\n"
       "  failed logins:   none\n"
       "  commands sent:   105\n"
       "  bytes received:  48213\n"
       "  run time:        60.5 s\n"},
      {"no server",
       {.first = 0,
        .launched = 2,
        .failed = {4, 0, 0, 0},
        .neverIn = {2, 0, 0, 0},
        .runTime = 3s},
       "Summary of the run:\n"
       "  bots launched:   2 (BOT0 - BOT1)\n"
       "  logged in:       0 bots, 0 logins\n"
       "  failed logins:   4 (could not connect: 4)\n"
       "  never logged in: 2 bots (could not connect: 2)\n"
       "  commands sent:   0\n"
       "  bytes received:  0\n"
       "  run time:        3.0 s\n"},
      {"some in, some refused, one still dialling",
       {.first = 5,
        .launched = 4,
        .botsLoggedIn = 1,
        .logins = 1,
        .failed = {0, 1, 1, 2},
        .neverIn = {0, 1, 0, 1},
        .stillTrying = 1,
        .commands = 7,
        .bytesReceived = 900,
        .runTime = 1500ms},
       "Summary of the run:\n"
       "  bots launched:   4 (BOT5 - BOT8)\n"
       "  logged in:       1 bot, 1 login\n"
       "  failed logins:   4 (no answer in time: 1, connection lost: 1, "
       "answer did not match: 2)\n"
       "  never logged in: 3 bots (no answer in time: 1, answer did not "
       "match: 1, still trying at the end: 1)\n"
       "  commands sent:   7\n"
       "  bytes received:  900\n"
       "  run time:        1.5 s\n"},
      {"bots that inflated their output",
       {.first = 0,
        .launched = 1,
        .botsLoggedIn = 1,
        .logins = 1,
        .commands = 3,
        .bytesReceived = 700,
        .bytesInflated = 3100,
        .runTime = 2s},
       "Summary of the run:\n"
       "  bots launched:   1 (BOT0 - BOT0)\n"
       "  logged in:       1 bot, 1 login\n"
       "  failed logins:   none\n"
       "  commands sent:   3\n"
       "  bytes received:  700\n"
       "  bytes inflated:  3100\n"
       "  run time:        2.0 s\n"},
      {"nothing launched",
       {.launched = 0},
       "Summary of the run:\n"
       "  bots launched:   0\n"
       "  logged in:       0 bots, 0 logins\n"
       "  failed logins:   none\n"
       "  commands sent:   0\n"
       "  bytes received:  0\n"
       "  run time:        0.0 s\n"},
  };
  // The checks are EXPECTs, so one failing case does not hide the ones after it.
  for (const Case& c : cases) {
    const std::string text = SummaryText(c.summary);
    EXPECT_EQ(c.want, text) << c.name;
    // The load harness counts lines of swarm's output with these words.
    EXPECT_EQ(std::string::npos, Lower(text).find("error")) << c.name;
    // Lower makes the search catch the word with a capital too, as at the start of a line.
    EXPECT_EQ(std::string::npos, Lower(text).find("unexpected")) << c.name;
  }
}

}  // namespace
}  // namespace tarnvel::swarm
