/*
 * Runs StripCursorReport over a table of lines, checking both the returned flag and the line left
 * behind.
 */
#include "telnet/cursor_report.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::telnet {
namespace {

TEST(StripCursorReport, RemovesTheFirstReportOnly) {
  struct Case {
    std::string in;
    std::string want;
    bool found;
  };
  // Only the first three rows hold a whole report, and the third keeps its second one. The others
  // lack a part of the sequence and must come back unchanged.
  const Case cases[] = {
      {"\x1b[30;100Rmy account\r\n", "my account\r\n", true},
      {"ab\x1b[5;7Rcd\n", "abcd\n", true},
      {"\x1b[1;2R\x1b[3;4Rx", "\x1b[3;4Rx", true},
      {"\x1b[;100Rx", "\x1b[;100Rx", false},
      {"\x1b[30;Rx", "\x1b[30;Rx", false},
      {"\x1b[30Rx", "\x1b[30Rx", false},
      {"\x1b[30;100", "\x1b[30;100", false},
      {"\x1b[31mred", "\x1b[31mred", false},
      {"plain line\n", "plain line\n", false},
      {"\x1b", "\x1b", false},
  };
  for (const auto& c : cases) {
    // The call edits its argument, so a copy keeps c.in whole for the failure message.
    std::string line = c.in;
    EXPECT_EQ(c.found, StripCursorReport(line)) << testing::PrintToString(c.in);
    EXPECT_EQ(c.want, line) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace tarnvel::telnet
