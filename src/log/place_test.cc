/*
 * Checks that warnings carry the place set by the scoped guards and that captures take them out of
 * the log. PlaceTest catches log lines in a sink and strips date and line feed, so the tests
 * compare bare text. Guards are opened and closed in nested blocks, and warnings between them show
 * which place is current.
 */
#include "log/place.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"

namespace tarnvel::log {
namespace {

class PlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFormat(Format::kShort);
    SetSink([this](std::string_view line) {
      // This cut fits only the short format: 10 for the date, 8 for the time and two spaces.
      line.remove_prefix(20);  // "2006/01/02 15:04:05 "
      line.remove_suffix(1);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    SetSink(nullptr);
    SetFormat(Format::kLong);
  }
  std::vector<std::string> lines_;
};

TEST_F(PlaceTest, WarningNamesThePlaceAfterItsIndent) {
  Warn("no place");
  {
    InFile file("town.trj");
    Warn("bad header");
    {
      InRecord record("SQUARE");
      Warnf("Duration field has invalid value {}", "\"X\"");
      // The four leading spaces stay in front, and the place goes after them.
      Warn("    @ref record not found");
    }
    Warn("back to the file");
  }
  Warn("no place again");
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "no place",
                        "town.trj: bad header",
                        "town.trj: record SQUARE: Duration field has invalid "
                        "value \"X\"",
                        "    town.trj: record SQUARE: @ref record not found",
                        "town.trj: back to the file",
                        "no place again",
                    }));
}

TEST_F(PlaceTest, OnlyWarningsNameThePlace) {
  InFile file("town.trj");
  Line("Loading town.trj");
  EXPECT_EQ(lines_, std::vector<std::string>{"Loading town.trj"});
}

TEST_F(PlaceTest, CaptureTakesWarningsUncountedWithTheirPlace) {
  // The counter belongs to the whole process and is not reset between tests, so only the
  // difference from here means anything.
  const int64_t before = Warnings();
  std::vector<std::pair<std::string, std::string>> taken;
  {
    CaptureWarnings capture([&taken](const Place& p, std::string_view text) {
      taken.emplace_back(PlacePrefix(p), text);
    });
    // Set after the capture began, yet reported with the warning: the place is read when the
    // warning comes.
    InFile file("town.trj");
    InRecord record("SQUARE");
    Warn("odd value");
  }
  Warn("after the capture");
  EXPECT_EQ(taken, (std::vector<std::pair<std::string, std::string>>{
                       {"town.trj: record SQUARE: ", "odd value"}}));
  EXPECT_EQ(lines_, std::vector<std::string>{"after the capture"});
  EXPECT_EQ(before + 1, Warnings());
}

TEST_F(PlaceTest, PlaceAndCaptureBelongToOneThread) {
  std::vector<std::string> taken;
  CaptureWarnings capture([&taken](const Place&, std::string_view text) {
    taken.emplace_back(text);
  });
  InFile file("town.trj");
  // The new thread starts with an empty place and no capture, so its warning reaches the log sink,
  // which threads share.
  std::thread other([] { Warn("elsewhere"); });
  other.join();
  EXPECT_THAT(taken, ::testing::IsEmpty());
  EXPECT_EQ(lines_, std::vector<std::string>{"elsewhere"});
}

}  // namespace
}  // namespace tarnvel::log
