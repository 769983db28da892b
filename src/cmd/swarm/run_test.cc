#include "cmd/swarm/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cmd/swarm/test_util.h"

namespace tarnvel::swarm {
namespace {

// The lines written to file so far, without their line feeds.
std::vector<std::string> Lines(std::FILE* file) {
  // The stream was written just before. C demands a positioning call between writing and reading,
  // so the rewind is needed for more than going back to the start.
  std::rewind(file);
  std::vector<std::string> lines;
  std::string line;
  // c is an int so that EOF stays distinct from each byte value, 0xFF included.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    // Only a line feed completes a line, so text after the last one would be left out of the
    // result.
    lines.push_back(std::move(line));
    line.clear();
  }
  return lines;
}

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeServer;
using testing::LogCapture;

TEST(Run, LaunchesNumberedBotsPlaysAndQuitsThemAll) {
  FakeServer fake;
  LogCapture log;
  RunTiming timing;
  timing.bot.dialTimeout = 2s;
  timing.bot.ioTimeout = 2s;
  timing.bot.quitLinger = 1ms;
  timing.bot.tick = 1ms;
  timing.launchGap = 1ms;
  // With 3 bots and batches of 2 just one batch fills up, hence the single "Launched: 2 bots..."
  // in the log below.
  timing.batchSize = 2;
  timing.batchPause = 1ms;
  timing.minute = 300ms;
  timing.threads = 2;
  std::FILE* summary = std::tmpfile();
  ASSERT_NE(nullptr, summary);
  swarm::Run(Flags{.bots = 3, .minutes = 1, .offset = 10}, timing, "127.0.0.1",
             fake.port(), summary);

  EXPECT_THAT(log.Texts(), ElementsAre("Launching 3 bots (10 - 12), for 1 "
                                       "minutes",
                                       "Launched: 2 bots...", "Running...",
                                       "...finished run."));
  // The server works on its own thread and counts a connection as closed only after recording its
  // last line. Without this wait, Sessions could miss a QUIT.
  ASSERT_TRUE(fake.WaitFor([](FakeServer& f) { return f.Closed() == 3; }));
  auto sessions = fake.Sessions();
  ASSERT_EQ(3u, sessions.size());
  std::set<std::string> accounts;
  for (const auto& lines : sessions) {
    // The four are the answer to the terminal probe, the account, the password and QUIT. The check
    // also keeps the unsigned lines.size() - 4 further down from wrapping around.
    ASSERT_GE(lines.size(), 4u);
    accounts.insert(lines[1]);
    EXPECT_EQ(lines[1], lines[2]);  // the password is the name
    EXPECT_EQ("QUIT\r\n", lines.back());
  }
  EXPECT_EQ((std::set<std::string>{"BOT10\r\n", "BOT11\r\n", "BOT12\r\n"}),
            accounts);

  // Every line a bot sent after its login, but its QUIT, was a command.
  std::size_t commands = 0;
  for (const auto& lines : sessions) commands += lines.size() - 4;
  const auto said = Lines(summary);
  std::fclose(summary);
  // Seven lines means that neither "never logged in" nor "bytes inflated" was printed. As an
  // ASSERT it also guards the indexing below.
  ASSERT_EQ(7u, said.size()) << ::testing::PrintToString(said);
  EXPECT_EQ("Summary of the run:", said[0]);
  EXPECT_EQ("  bots launched:   3 (BOT10 - BOT12)", said[1]);
  EXPECT_EQ("  logged in:       3 bots, 3 logins", said[2]);
  EXPECT_EQ("  failed logins:   none", said[3]);
  EXPECT_EQ("  commands sent:   " + std::to_string(commands), said[4]);
  // Without this, a run in which no bot typed anything would pass the comparison above with 0 on
  // both sides.
  EXPECT_GT(commands, 0u);
  EXPECT_THAT(said[5],
              ::testing::MatchesRegex("  bytes received:  [1-9][0-9]*"));
  EXPECT_THAT(said[6], ::testing::MatchesRegex("  run time:        [0-9.]+ s"));
}

TEST(Run, SummaryNamesWhyBotsNeverGotIn) {
  LogCapture log;
  RunTiming timing;
  timing.bot.dialTimeout = 2s;
  timing.launchGap = 1ms;
  timing.minute = 200ms;
  timing.threads = 2;
  // A port nothing listens on: bound, never listening.
  asio::io_context io;
  // Built without an endpoint, because the constructor that takes one would also start listening.
  asio::ip::tcp::acceptor closed(io);
  closed.open(asio::ip::tcp::v4());
  // Port 0 lets the system choose a free port. The acceptor holds it until the test ends, so
  // nothing else can start listening there meanwhile.
  closed.bind({asio::ip::make_address("127.0.0.1"), 0});
  std::FILE* summary = std::tmpfile();
  ASSERT_NE(nullptr, summary);
  swarm::Run(Flags{.bots = 2, .minutes = 1, .offset = 0}, timing, "127.0.0.1",
             std::to_string(closed.local_endpoint().port()), summary);
  const auto said = Lines(summary);
  std::fclose(summary);
  // Two failures for two bots means one attempt each, so the run has to end before a refused bot
  // dials again. The lines not listed here, such as the run time, may hold anything.
  EXPECT_THAT(said, ::testing::IsSupersetOf(
                        {"  logged in:       0 bots, 0 logins",
                         "  failed logins:   2 (could not connect: 2)",
                         "  never logged in: 2 bots (could not connect: 2)",
                         "  commands sent:   0"}));
}

}  // namespace
}  // namespace tarnvel::swarm
