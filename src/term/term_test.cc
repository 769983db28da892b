#include "term/term.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <deque>
#include <optional>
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

// A reader that hands out the given pieces one read at a time, then fails.
struct Pieces {
  std::deque<std::string> pieces;
  int reads = 0;
  std::size_t operator()(std::span<char> buf) {
    ++reads;
    if (pieces.empty()) return 0;
    std::string& p = pieces.front();
    const std::size_t n = std::min(p.size(), buf.size());
    std::copy_n(p.begin(), n, buf.begin());
    p.erase(0, n);
    if (p.empty()) pieces.pop_front();
    return n;
  }
};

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

TEST(FilterSize, ExtractsReportOrGivesEmpty) {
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
      // The reader fails before a whole report arrives.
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
    Pieces r{{c.pieces.begin(), c.pieces.end()}};
    EXPECT_EQ(c.want, filterSize(std::ref(r), '\n', 7))
        << "input " << Show(c.pieces);
  }
}

TEST(FilterSize, StopsReadingAtTheEndOfTheReport) {
  Pieces r{{"\x1b[25;80R", "never read"}};
  EXPECT_EQ("25;80", filterSize(std::ref(r), '\n', 7));
  EXPECT_EQ(1, r.reads);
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

TEST(GetSize, ProbeBytes) {
  EXPECT_EQ(kRequest, ProbeRequest());
  EXPECT_EQ(
      "\x1b[0m\x1b[2J\x1b[30;1H\x1b"
      "7",
      ProbeEnd(30));
}

// Runs GetSize on one end of a socket pair while the terminal end sends
// answer (and closes its sending side when hangUp is set). Returns the size
// and everything GetSize wrote.
struct Probe {
  Size size{};
  std::string written;
};

Probe RunProbe(const std::string& answer, bool hangUp) {
  asio::io_context ctx;
  asio::local::stream_protocol::socket server(ctx), terminal(ctx);
  asio::local::connect_pair(server, terminal);
  std::optional<Size> size;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        size = co_await GetSize(server);
        server.close();
      },
      asio::detached);
  asio::write(terminal, asio::buffer(answer));
  if (hangUp) terminal.shutdown(asio::socket_base::shutdown_send);
  ctx.run();
  Probe p;
  p.size = size.value_or(Size{-1, -1});
  asio::error_code ec;
  asio::read(terminal, asio::dynamic_buffer(p.written), ec);
  return p;
}

TEST(GetSize, MeasuresAnsweringTerminal) {
  Probe p = RunProbe("\x1b[30;100R", false);
  EXPECT_EQ(100, p.size.width);
  EXPECT_EQ(30, p.size.height);
  EXPECT_EQ(kRequest + ProbeEnd(30), p.written);
}

TEST(GetSize, DefaultsWhenThePlayerPressesEnter) {
  Probe p = RunProbe("\r\n", false);
  EXPECT_EQ(80, p.size.width);
  EXPECT_EQ(25, p.size.height);
  EXPECT_EQ(kRequest + ProbeEnd(25), p.written);
}

TEST(GetSize, DefaultsOnOversizedAnswer) {
  Probe p = RunProbe("\x1b[1000;1000R", false);
  EXPECT_EQ(80, p.size.width);
  EXPECT_EQ(25, p.size.height);
}

TEST(GetSize, DefaultsWhenTheConnectionEnds) {
  Probe p = RunProbe("\x1b[30;10", true);
  EXPECT_EQ(80, p.size.width);
  EXPECT_EQ(25, p.size.height);
  EXPECT_TRUE(p.size.ended);
  EXPECT_EQ(kRequest + ProbeEnd(25), p.written);
}

TEST(GetSize, AnAnswerLeavesTheConnectionOpen) {
  for (const char* answer : {"\x1b[30;100R", "\r\n", "\x1b[1000;1000R"}) {
    EXPECT_FALSE(RunProbe(answer, false).size.ended)
        << testing::PrintToString(std::string(answer));
  }
}

}  // namespace
}  // namespace tarnvel::term
