/*
 * Drives a StatusLine through a fixed series of calls and compares the exact bytes it hands to its
 * writer, once as a terminal and once not.
 */
#include "cmd/swarm/status_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::swarm {
namespace {

// The writer keeps a pointer to its Screen, so the Screen must outlive the StatusLine and is
// declared before it.
struct Screen {
  std::string bytes;
  StatusLine::Write Writer() {
    return [this](std::string_view b) { bytes.append(b); };
  }
};

TEST(StatusLine, OnATerminalStaysBelowTheLog) {
  Screen screen;
  StatusLine status(true, screen.Writer());
  status.Log("first\n");
  status.Show("Launched 10 of 100 bots");
  status.Show("Launched 10 of 100 bots");  // unchanged: nothing drawn
  status.Log("[BOT3] Error: EOF\n");
  status.Show("Launched 20 of 100 bots");
  // Leaves nothing shown, so the Log after it writes its line bare, without the erase sequence.
  status.Show("");
  status.Log("last\n");
  EXPECT_EQ(
      "first\n"
      "\r\033[KLaunched 10 of 100 bots"
      "\r\033[K[BOT3] Error: EOF\nLaunched 10 of 100 bots"
      "\r\033[KLaunched 20 of 100 bots"
      "\r\033[K"
      "last\n",
      screen.bytes);
}

TEST(StatusLine, ElsewhereIsNeverShown) {
  Screen screen;
  StatusLine status(false, screen.Writer());
  status.Show("Launched 10 of 100 bots");
  status.Log("[BOT3] Error: EOF\n");
  status.Show("");
  EXPECT_EQ("[BOT3] Error: EOF\n", screen.bytes);
}

}  // namespace
}  // namespace tarnvel::swarm
