/*
 * Checks finished log lines by installing a sink that collects them in memory in place of standard
 * error.
 */
#include "cmd/swarm/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::swarm {
namespace {

using ::testing::MatchesRegex;

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { SetLogSink(nullptr); }
  std::vector<std::string> lines_;
};

TEST_F(LoggerTest, LineHasUtcDateMicrosecondsAndCallerPosition) {
  Logf("[{}] Error: {}", "BOT7", "EOF");
  ASSERT_EQ(1u, lines_.size());
  EXPECT_THAT(lines_[0],
              MatchesRegex(R"(20[0-9][0-9]/[01][0-9]/[0-3][0-9] )"
                           R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{6} )"
                           R"(logger_test\.cc:[0-9]+: \[BOT7\] Error: EOF
)"));
}

TEST_F(LoggerTest, EndsEveryLineWithExactlyOneLineFeed) {
  // The first text brings its own line feed and the second does not; both must come out with one.
  LogLine("Launching 3 bots (10 - 12), for 1 minutes\n");
  LogLine("Running...");
  ASSERT_EQ(2u, lines_.size());
  for (const std::string& line : lines_) {
    EXPECT_TRUE(line.ends_with("\n")) << line;
    EXPECT_FALSE(line.ends_with("\n\n")) << line;
  }
}

}  // namespace
}  // namespace tarnvel::swarm
