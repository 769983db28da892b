/*
 * Checks the logger's two formats, its line ending and its locking by catching finished lines in a
 * sink. LogTest installs the sink before a test and removes it afterwards. The format is shared by
 * the whole process, so each test first sets the one it needs.
 */
#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnvel::log {
namespace {

using ::testing::MatchesRegex;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    // The sink holds this, so it must go before the fixture does.
    SetSink(nullptr);
    SetFormat(Format::kLong);
  }
  std::vector<std::string> lines_;
};

TEST_F(LogTest, LongFormatHasMicrosecondsAndCallerPosition) {
  SetFormat(Format::kLong);
  Printf("hello {}", 42);
  ASSERT_EQ(1u, lines_.size());
  // MatchesRegex has to match the whole string, so the pattern ends in the line feed that Line
  // adds.
  EXPECT_THAT(lines_[0],
              MatchesRegex(R"(20[0-9][0-9]/[01][0-9]/[0-3][0-9] )"
                           R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{6} )"
                           R"(log_test\.cc:[0-9]+: hello 42
)"));
}

TEST_F(LogTest, ShortFormatHasSecondsAndNoPosition) {
  SetFormat(Format::kShort);
  Line("Switching to short log format");
  ASSERT_EQ(1u, lines_.size());
  EXPECT_THAT(lines_[0], MatchesRegex(R"([0-9/]{10} [0-9:]{8} )"
                                      R"(Switching to short log format
)"));
}

TEST_F(LogTest, TextEndingInLineFeedGetsNoSecond) {
  SetFormat(Format::kShort);
  Line("Load error: nothing\n");
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ(std::string::npos, lines_[0].find("\n\n"));
  EXPECT_EQ('\n', lines_[0].back());
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  SetFormat(Format::kShort);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) Printf("thread {} line {}", t, i);
    });
  }
  for (auto& th : threads) th.join();
  // Read without a lock: the writers have been joined, and until then the sink ran under the
  // logger's lock.
  ASSERT_EQ(400u, lines_.size());
  for (const auto& l : lines_) {
    EXPECT_THAT(l, MatchesRegex(R"(.* thread [0-3] line [0-9]+
)"));
  }
}

}  // namespace
}  // namespace tarnvel::log
