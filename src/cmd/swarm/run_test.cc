#include "cmd/swarm/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "cmd/swarm/test_util.h"

namespace tarnvel::swarm {
namespace {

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
  timing.batchSize = 2;
  timing.batchPause = 1ms;
  timing.minute = 300ms;
  timing.threads = 2;
  swarm::Run(Flags{.bots = 3, .minutes = 1, .offset = 10}, timing, "127.0.0.1",
             fake.port());

  EXPECT_THAT(log.Texts(), ElementsAre("Launching 3 bots (10 - 12), for 1 "
                                       "minutes",
                                       "Launched: 2 bots...", "Running...",
                                       "...finished run."));
  ASSERT_TRUE(fake.WaitFor([](FakeServer& f) { return f.Closed() == 3; }));
  auto sessions = fake.Sessions();
  ASSERT_EQ(3u, sessions.size());
  std::set<std::string> accounts;
  for (const auto& lines : sessions) {
    ASSERT_GE(lines.size(), 4u);
    accounts.insert(lines[1]);
    EXPECT_EQ(lines[1], lines[2]);  // the password is the name
    EXPECT_EQ("QUIT\r\n", lines.back());
  }
  EXPECT_EQ((std::set<std::string>{"BOT10\r\n", "BOT11\r\n", "BOT12\r\n"}),
            accounts);
}

}  // namespace
}  // namespace tarnvel::swarm
