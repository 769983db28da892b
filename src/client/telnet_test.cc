/*
 * Checks that the filter drops telnet commands and keeps the data around them, wherever a read
 * happens to split a sequence. A table gives the input as pieces, fed in order, and the output
 * wanted from all of them together; a second test watches InSequence.
 */
#include "client/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::client {
namespace {

// One filter takes all the pieces, so its state carries over from each to the next as between
// reads.
std::string Filter(const std::vector<std::string>& pieces) {
  TelnetFilter f;
  std::string out;
  for (const auto& p : pieces) f.Feed(p, out);
  return out;
}

TEST(TelnetFilter, ConsumesCommandSequences) {
  struct Case {
    std::string name;
    std::vector<std::string> in;
    std::string want;
  };
  // A std::string, so that + joins it to literals; this also ends the escape, as a hex digit
  // straight after \xff would be read as part of it.
  const std::string kIAC = "\xff";
  std::vector<Case> cases = {
      {"plain text", {"look\r\n"}, "look\r\n"},
      {"will option", {kIAC + "\xfb\x18" + "look\n"}, "look\n"},
      {"do option whose byte is printable",
       {kIAC + "\xfd" + "Nlook\n"},
       "look\n"},
      {"dont and wont",
       {"a" + kIAC + "\xfe\x01" + "b" + kIAC + "\xfc\x03" + "c"},
       "abc"},
      {"two-byte command", {"a" + kIAC + "\xf1" + "b"}, "ab"},
      {"subnegotiation with printable data",
       {kIAC + "\xfa\x18\x00" + "XTERM" + kIAC + "\xf0" + "n\n"},
       "n\n"},
      {"window size subnegotiation",
       {kIAC + "\xfa\x1f\x00\x50\x00\x19" + kIAC + "\xf0" + "x"},
       "x"},
      {"escaped IAC inside subnegotiation",
       {kIAC + "\xfa\x1f" + kIAC + kIAC + "ZZ" + kIAC + "\xf0" + "y"},
       "y"},
      {"IAC IAC is a literal 255",
       {"a" + kIAC + kIAC + "b"},
       "a\xff"
       "b"},
      {"split after IAC",
       {"a" + kIAC,
        "\xfb\x18"
        "b"},
       "ab"},
      {"split after verb", {"a" + kIAC + "\xfd", "Nb"}, "ab"},
      {"split inside subnegotiation",
       {kIAC + "\xfa\x18" + "XT", "ERM" + kIAC, "\xf0" + std::string("z")},
       "z"},
      {"split between IAC of IAC IAC",
       {"a" + kIAC, kIAC + "b"},
       "a\xff"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, Filter(c.in)) << c.name;
  }
}

TEST(TelnetFilter, ReportsOpenSequence) {
  TelnetFilter f;
  std::string out;
  // Stops inside a subnegotiation, which stays open across the calls until IAC SE.
  f.Feed("\xff\xfa\x18", out);
  EXPECT_TRUE(f.InSequence());
  f.Feed("\xff\xf0", out);
  EXPECT_FALSE(f.InSequence());
  EXPECT_EQ("", out);
}

}  // namespace
}  // namespace tarnvel::client
