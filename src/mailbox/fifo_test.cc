#include "mailbox/fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tarnvel::mailbox {
namespace {

// Runs a script of pushes (+) and pops (-) against a std::deque and checks
// that every pop gives what the deque gives and the sizes agree throughout.
void RunScript(const std::string& script) {
  Fifo fifo;
  std::deque<std::string> want;
  int next = 0;
  for (char step : script) {
    if (step == '+') {
      // Long enough that the strings live on the heap: a move that lost one
      // would show.
      std::string msg = "message number " + std::to_string(next++) +
                        " with some text after it";
      fifo.Push(msg);
      want.push_back(msg);
    } else {
      ASSERT_FALSE(fifo.Empty()) << script;
      EXPECT_EQ(want.front(), fifo.Pop()) << script;
      want.pop_front();
    }
    ASSERT_EQ(want.size(), fifo.Size()) << script;
  }
}

TEST(Fifo, KeepsTheOrderOfADequeThroughWrapsAndGrowth) {
  for (const std::string& script : std::vector<std::string>{
           "+-",
           "+++-+-+--",
           // Wraps around the first room of four, then grows while wrapped.
           "+++--+++++++-------",
           // Fills far beyond the first room, drains, fills again.
           std::string(100, '+') + std::string(100, '-') + "++-+--",
           // A reader that takes one for every two written.
           "++-++-++-++-++-++-++-++-++-++-++-++-",
       }) {
    RunScript(script);
  }
}

TEST(Fifo, GivesItsStorageBackWhenDrained) {
  Fifo fifo;
  EXPECT_EQ(0u, fifo.Capacity());
  for (int i = 0; i < 100; ++i) fifo.Push(std::string(40, 'x'));
  EXPECT_GE(fifo.Capacity(), 100u);
  for (int i = 0; i < 99; ++i) fifo.Pop();
  EXPECT_GE(fifo.Capacity(), 1u);
  fifo.Pop();
  EXPECT_TRUE(fifo.Empty());
  EXPECT_EQ(0u, fifo.Capacity());
  fifo.Push("again");
  EXPECT_EQ("again", fifo.Pop());
}

}  // namespace
}  // namespace tarnvel::mailbox
