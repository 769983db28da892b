#include "term/term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::term {
namespace {

TEST(Term, Sequences) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {CUP(3, 1), "\x1b[3;1H"},
      {CUP(255, 255), "\x1b[255;255H"},
      {DECSTBM(24, 25), "\x1b[24;25r"},
      {Status(25, 80), "\x1b[23;1H\x1b[44m\x1b[37m\x1b[0K"},
      {Status(25, 1), Status(25, 200)},
      {Input(25),
       "\x1b[24;25r\x1b"
       "8\x1b[0m\x1b[35m"},
      {term::Setup(80, 25),
       "\x1b[23;1H\x1b[44m\x1b[37m\x1b[0K Terminal: 80x25\x1b[24;25r\x1b"
       "8\x1b[0m\x1b[35m"},
      {term::Setup(132, 50),
       "\x1b[48;1H\x1b[44m\x1b[37m\x1b[0K Terminal: 132x50\x1b[49;50r\x1b"
       "8\x1b[0m\x1b[35m"},
      {Output(25),
       "\x1b"
       "7\x1b[1;22r\x1b[22;1H"},
      {Reset(25),
       "\x1b"
       "7\x1b[1;25r\x1b[25;1H\x1b[0m"},
      // Tiny terminals still get the sequences as computed.
      {Output(2),
       "\x1b"
       "7\x1b[1;-1r\x1b[-1;1H"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, cases[i].got) << "case " << i;
}

// What a SizeFilter makes of the pieces fed to it one byte at a time: the
// kept bytes of a finished report, or empty when it finished without one or
// never finished (the input ran out first).
std::string Filter(const std::vector<std::string>& pieces) {
  SizeFilter f('\n', 7);
  for (const std::string& p : pieces)
    for (unsigned char c : p)
      if (f.Feed(c)) return f.Result();
  return "";
}

struct FilterCase {
  std::vector<std::string> pieces;
  std::string want;
};

std::string Show(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    out += '|';
    for (unsigned char c : p)
      out += c == 27     ? std::string("\\e")
             : c == '\n' ? "\\n"
                         : std::string(1, c);
  }
  return out;
}

TEST(SizeFilter, ExtractsReportOrGivesEmpty) {
  const FilterCase cases[] = {
      {{"\x1b[25;80R"}, "25;80"},
      {{"x\x1b[30;100R"}, "30;100"},
      {{"\x1b[;R"}, ";"},
      {{"\x1b[1000;1000R"}, ""},
      {{"\x1b[1234;12R"}, "1234;12"},  // exactly the limit
      {{"\x1b[1234;123R"}, ""},        // one over it
      {{"\n\x1b[25;80R"}, ""},
      {{"hello\n"}, ""},
      // Stray bytes and broken starts before the report are skipped.
      {{"abc\x1b[2\x1bq\x1b[40;120R"}, "40;120"},
      {{"\x1b[25:80R\x1b[24;79R"}, "24;79"},
      // A second ESC restarts without being tried against the first row,
      // so the report behind it is missed.
      {{"\x1b\x1b[25;80R\n"}, ""},
      // A report split over several reads.
      {{"\x1b", "[2", "5;8", "0R"}, "25;80"},
      // A line feed inside a report ends the probe.
      {{"\x1b[25;\n80R"}, ""},
      // The input runs out before a whole report arrives.
      {{"\x1b[25;8"}, ""},
      {{}, ""},
      // Bytes after the report are not needed.
      {{"\x1b[25;80Rtrailing\n"}, "25;80"},
      // Garbage longer than the limit does not count against it.
      {{std::string(5000, 'z') + "\x1b[25;80R"}, "25;80"},
      {{"\x1b[2;3;4R"}, ""},
      {{"\x1b[R\x1b[1;2R"}, "1;2"},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(c.want, Filter(c.pieces)) << "input " << Show(c.pieces);
  }
}

TEST(SizeFilter, FinishesAtTheEndOfTheReport) {
  SizeFilter f('\n', 7);
  for (unsigned char c : std::string("\x1b[25;80")) EXPECT_FALSE(f.Feed(c));
  EXPECT_TRUE(f.Feed('R'));
  EXPECT_TRUE(f.Done());
}

TEST(SizeFilter, IgnoresBytesAfterItHasFinished) {
  SizeFilter f('\n', 7);
  for (unsigned char c : std::string("\x1b[9;9")) EXPECT_FALSE(f.Feed(c));
  EXPECT_TRUE(f.Feed('R'));
  EXPECT_TRUE(f.Feed('\n'));
  EXPECT_EQ("9;9", f.Result());
}

TEST(ParseSize, TakesHeightThenWidthWithDefaults) {
  struct Case {
    std::string in;
    int width, height;
  };
  const Case cases[] = {
      {"25;80", 80, 25}, {"30;100", 100, 30},
      {";", 80, 25},     {"", 80, 25},
      {"40;", 80, 40},   {";132", 132, 25},
      {"2580", 80, 25},  {"x;y", 80, 25},
      {"0;0", 0, 0},     {"99999999999;12", 12, 25},
  };
  for (const Case& c : cases) {
    Size s = ParseSize(c.in);
    EXPECT_EQ(c.width, s.width) << "input '" << c.in << "'";
    EXPECT_EQ(c.height, s.height) << "input '" << c.in << "'";
  }
}

const std::string kRequest =
    "\x1b[2J\x1b[3;1H     Will try to determine terminal size,\r\n"
    "     otherwise 80x25 will be assumed.\r\n"
    "     Hit enter to continue...\x1b[255;255H\x1b[30m\x1b[40m\x1b[6n";

TEST(Probe, Bytes) {
  EXPECT_EQ(kRequest, ProbeRequest());
  EXPECT_EQ(
      "\x1b[0m\x1b[2J\x1b[30;1H\x1b"
      "7",
      ProbeEnd(30));
}

}  // namespace
}  // namespace tarnvel::term
