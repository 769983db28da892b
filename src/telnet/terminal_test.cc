#include "telnet/terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/swarm/mccp2_reader.h"
#include "support/run_coroutine.h"
#include "telnet/hidden_input.h"
#include "term/term.h"
#include "text/fold.h"

namespace tarnvel::telnet {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kWillNAWS = "\xff\xfb\x1f";
const std::string kWontTTYPE = "\xff\xfc\x18";
const std::string kWillTTYPE = "\xff\xfb\x18";
const std::string kDoBinary = std::string("\xff\xfd\x00", 3);
const std::string kSendType = "\xff\xfa\x18\x01\xff\xf0";
const std::string kGA = "\xff\xf9";
const std::string kDoMCCP2 = "\xff\xfd\x56";
const std::string kDontMCCP2 = "\xff\xfe\x56";
const std::string kCompressionStart = "\xff\xfa\x56\xff\xf0";

// A window size report of width x height (each below 256).
std::string NAWS(int width, int height) {
  return std::string("\xff\xfa\x1f\x00", 4) + char(width) + '\0' +
         char(height) + "\xff\xf0";
}

std::string TerminalType(const std::string& name) {
  return std::string("\xff\xfa\x18\x00", 4) + name + "\xff\xf0";
}

// The bytes of a message in the full layout, as the layout defines them.
std::string Layout(int width, int height, std::string_view msg) {
  return text::Fold(
      term::Output(height) + "\x1b[0m" + std::string(msg) + term::Input(height),
      width - 2);
}

// A Terminal on one end of a loopback connection; the test plays the client
// on the other end.
class TerminalTest : public testing::Test {
 protected:
  void SetUp() override { Open({}); }

  void Open(Terminal::Options options) {
    tcp::acceptor acceptor(io_,
                           tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    peer_ = std::make_unique<tcp::socket>(io_);
    peer_->connect(acceptor.local_endpoint());
    terminal_.reset();
    seen_.clear();
    conn_ = std::make_unique<net::Conn>(acceptor.accept());
    terminal_ =
        std::make_unique<Terminal>(*conn_, options, [this] { ++wakes_; });
  }

  void Send(std::string_view bytes) {
    asio::write(*peer_, asio::buffer(bytes));
  }

  // Everything the terminal has written so far.
  std::string Written() {
    std::string got;
    peer_->non_blocking(true);
    char buf[4096];
    std::error_code ec;
    for (;;) {
      std::size_t n = peer_->read_some(asio::buffer(buf), ec);
      if (ec) break;
      got.append(buf, n);
    }
    peer_->non_blocking(false);
    return got;
  }

  // Runs body as a coroutine on the io_context until it finishes.
  void Run(std::function<asio::awaitable<void>()> body) {
    test::RunCoroutine(io_, std::move(body));
  }

  // Probes, running the io_context for at most bound; returns whether the
  // probe finished in that time. A bound far below a deadline the probe
  // was given shows that it did not wait for that deadline.
  bool ProbeWithin(std::chrono::seconds bound,
                   std::function<asio::awaitable<void>()> client = {}) {
    bool done = false;
    asio::co_spawn(
        io_,
        [&]() -> asio::awaitable<void> {
          co_await terminal_->Probe();
          done = true;
        },
        asio::detached);
    if (client) asio::co_spawn(io_, client, asio::detached);
    io_.restart();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done && io_.run_one_until(until) > 0) {
    }
    return done;
  }

  // A terminal that sends reply once it has read the probe's position
  // request, keeping what it read in seen_.
  std::function<asio::awaitable<void>()> AnswersTheProbeWith(
      std::string reply) {
    return [this, reply]() -> asio::awaitable<void> {
      char buf[4096];
      while (seen_.find("\x1b[6n") == std::string::npos) {
        std::size_t n = co_await peer_->async_read_some(asio::buffer(buf),
                                                        asio::use_awaitable);
        seen_.append(buf, n);
      }
      co_await asio::async_write(*peer_, asio::buffer(reply),
                                 asio::use_awaitable);
    };
  }

  // Probes, with client playing the terminal meanwhile where given; returns
  // the error the probe ended on, or "" for none.
  std::string Probe(std::function<asio::awaitable<void>()> client = {}) {
    if (client) asio::co_spawn(io_, client, asio::detached);
    std::string ended = "unset";
    Run([&]() -> asio::awaitable<void> {
      auto e = co_await terminal_->Probe();
      ended = e ? e->text : "";
    });
    return ended;
  }

  // Reads a line as a session does, under a read deadline of its own.
  std::string ReadLine() {
    conn_->SetReadDeadline(net::Clock::now() + 10s);
    std::string got;
    Run([&]() -> asio::awaitable<void> {
      LineResult r = co_await terminal_->ReadLine();
      if (auto* s = std::get_if<std::string>(&r)) got = *s;
      if (std::holds_alternative<TooLong>(r)) got = "too long";
      if (auto* e = std::get_if<net::NetError>(&r)) got = "error " + e->text;
    });
    return got;
  }

  asio::io_context io_;
  std::unique_ptr<tcp::socket> peer_;
  std::unique_ptr<net::Conn> conn_;
  std::unique_ptr<Terminal> terminal_;
  // What a terminal played by a coroutine read.
  std::string seen_;
  int wakes_ = 0;
};

// What the probe writes for each order in which a client's answers come:
// before the probe text would go out (a client that answers the offers at
// once), after it (answerWait 0 sends the text with the offers, as it goes
// to a client slower than the wait), or none at all (a raw client).
TEST_F(TerminalTest, ProbeForEachOrderOfAnswers) {
  const std::string offers = Telnet().Offers();
  const std::string probe = term::ProbeRequest();
  // The raw rows that send nothing at first wait this long for telnet.
  const auto before = 50ms;
  const auto late = 0s;
  const std::string wontNAWS = "\xff\xfc\x1f";
  const std::string size = kWillNAWS + NAWS(120, 40);
  const std::string xterm =
      kWillTTYPE + TerminalType("XTERM") + TerminalType("XTERM");
  const std::string fugue =
      kWillTTYPE + TerminalType("TINYFUGUE") + TerminalType("TINYFUGUE");
  const std::string reader =
      kWillTTYPE + TerminalType("TINTIN++") + TerminalType("MTTS 335");
  const std::string twoTypes = kSendType + kSendType;
  auto full = [](int w, int h) { return ScreenStart(w, h, false); };
  const std::string plainEnd = ScreenStart(80, 25, true);
  struct Case {
    std::string name;
    LayoutMode layout;
    std::chrono::nanoseconds answerWait;
    // Sent before the probe starts, and once the probe text has been read.
    std::string answer, onProbe;
    bool hangUp;
    int width, height;
    bool plain;
    std::string ended;
    std::string written;
  };
  const Case cases[] = {
      {"raw: cursor report", LayoutMode::kAuto, before, "\x1b[30;100R", "",
       false, 100, 30, false, "", offers + probe + full(100, 30)},
      {"raw: cursor report once asked", LayoutMode::kAuto, before, "",
       "\x1b[30;100R", false, 100, 30, false, "",
       offers + probe + full(100, 30)},
      {"raw: Enter", LayoutMode::kAuto, before, "\r\n", "", false, 80, 25,
       false, "", offers + probe + full(80, 25)},
      {"raw: oversized report", LayoutMode::kAuto, before, "\x1b[1000;1000R",
       "", false, 80, 25, false, "", offers + probe + full(80, 25)},
      {"raw: hung up inside the report", LayoutMode::kAuto, before,
       "\x1b[30;10", "", true, 80, 25, false, "EOF",
       offers + probe + full(80, 25)},
      {"raw: plain forced", LayoutMode::kPlain, before, "\x1b[30;100R", "",
       false, 100, 30, true, "", offers + probe + plainEnd},

      {"before: size and type", LayoutMode::kAuto, before, size + xterm, "",
       false, 120, 40, false, "",
       offers + twoTypes + kDoBinary + full(120, 40)},
      {"before: size, type refused", LayoutMode::kAuto, before,
       size + kWontTTYPE, "", false, 120, 40, false, "",
       offers + kDoBinary + full(120, 40)},
      {"before: size, types never named", LayoutMode::kAuto, before, size, "",
       false, 120, 40, false, "", offers + kDoBinary + full(120, 40)},
      {"before: type only, measured by the probe", LayoutMode::kAuto, before,
       wontNAWS + xterm, "\x1b[30;100R", false, 100, 30, false, "",
       offers + twoTypes + probe + kDoBinary + full(100, 30)},
      {"before: type only, of a client that cannot draw the layout",
       LayoutMode::kAuto, before, wontNAWS + fugue, "", false, 80, 25, true, "",
       offers + twoTypes + kDoBinary},
      {"before: MTTS screen reader with its size", LayoutMode::kAuto, before,
       size + reader, "", false, 120, 40, true, "",
       offers + twoTypes + kDoBinary},
      {"before: MTTS screen reader without its size", LayoutMode::kAuto, before,
       wontNAWS + reader, "", false, 80, 25, true, "",
       offers + twoTypes + kDoBinary},
      {"before: plain forced", LayoutMode::kPlain, before, size + xterm, "",
       false, 120, 40, true, "", offers + twoTypes + kDoBinary},
      {"before: full forced", LayoutMode::kFull, before, size + fugue, "",
       false, 120, 40, false, "",
       offers + twoTypes + kDoBinary + full(120, 40)},

      {"late: size, type refused", LayoutMode::kAuto, late, size + kWontTTYPE,
       "", false, 120, 40, false, "",
       offers + probe + kDoBinary + full(120, 40)},
      {"late: a client that cannot draw the layout", LayoutMode::kAuto, late,
       size + fugue, "", false, 120, 40, true, "",
       offers + probe + twoTypes + kDoBinary + plainEnd},
      {"late: MTTS screen reader", LayoutMode::kAuto, late, size + reader, "",
       false, 120, 40, true, "",
       offers + probe + twoTypes + kDoBinary + plainEnd},
      {"late: full forced", LayoutMode::kFull, late, size + fugue, "", false,
       120, 40, false, "",
       offers + probe + twoTypes + kDoBinary + full(120, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({c.layout, 10s, 80, c.answerWait});
    Send(c.answer);
    if (c.hangUp) peer_->shutdown(asio::socket_base::shutdown_send);
    EXPECT_EQ(
        c.ended,
        Probe(c.onProbe.empty() ? nullptr : AnswersTheProbeWith(c.onProbe)));
    EXPECT_EQ(c.width, terminal_->Width());
    EXPECT_EQ(c.height, terminal_->Height());
    EXPECT_EQ(c.plain, terminal_->Plain());
    EXPECT_EQ(testing::PrintToString(c.written),
              testing::PrintToString(seen_ + Written()));
  }
}

TEST_F(TerminalTest, ProbeGivesUpAfterItsTimeOut) {
  Open({LayoutMode::kAuto, 50ms, 80});
  EXPECT_EQ("", Probe()) << "a silent terminal is not a closed one";
  EXPECT_EQ(80, terminal_->Width());
  EXPECT_EQ(25, terminal_->Height());
  Send("look\r\n");
  EXPECT_EQ("look\r\n", ReadLine());
}

TEST_F(TerminalTest, ProbeDropsTypeAheadButKeepsTrackOfTelnetSequences) {
  // The Enter key of the probe and the first half of a subnegotiation.
  Send("\x1b[25;80R" + kWontTTYPE + "\r\n\xff\xfa\x18XT");
  Probe();
  Send("ERM\xff\xf0QUIT\r\n");
  EXPECT_EQ("QUIT\r\n", ReadLine());
}

TEST_F(TerminalTest, TheCursorReportOwedByTheProbeIsTakenFromTheFirstLine) {
  // netkit telnet holds the answer to the report until Enter; its window
  // size comes after the probe text.
  Open({LayoutMode::kAuto, 10s, 80, 0s});
  Send(kWillNAWS + NAWS(100, 30) + kWontTTYPE);
  Probe();
  Send("\x1b[30;100Rtn-account-1\r\n");
  EXPECT_EQ("tn-account-1\r\n", ReadLine());
  Send("\x1b[30;100Rsecond\r\n");
  EXPECT_EQ("\x1b[30;100Rsecond\r\n", ReadLine()) << "only one was owed";
}

// The probe is done as soon as its answer is complete; only a window size
// that came before the cursor report leaves the report to wait for.
TEST_F(TerminalTest, ProbeEndsOnceItsAnswerIsComplete) {
  constexpr auto kNever = std::chrono::hours(1);
  struct Case {
    std::string name;
    std::string answer;
  };
  const Case cases[] = {
      {"cursor report", "\x1b[30;100R"},
      {"Enter", "\r\n"},
      {"window size, then the report",
       kWillNAWS + NAWS(100, 30) + kWontTTYPE + "\x1b[30;100R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window size comes after the probe text.
    Open({.probeTimeout = kNever, .answerWait = 0s, .lateReportWait = kNever});
    Send(c.answer);
    EXPECT_TRUE(ProbeWithin(30s)) << "waited for a deadline";
  }
}

TEST_F(TerminalTest, ALateCursorReportEndsTheProbeAndIsNotOwedAnyMore) {
  Open({.probeTimeout = 10s,
        .answerWait = 0s,
        .lateReportWait = std::chrono::hours(1)});
  Send(kWillNAWS + NAWS(100, 30) + kWontTTYPE);
  // The terminal answers the report once the screen is drawn.
  const std::string screen = ScreenStart(100, 30, false);
  auto client = [&]() -> asio::awaitable<void> {
    std::string got;
    char buf[4096];
    while (got.find(screen) == std::string::npos) {
      std::size_t n = co_await peer_->async_read_some(asio::buffer(buf),
                                                      asio::use_awaitable);
      got.append(buf, n);
    }
    const std::string report = "\x1b[30;100R";
    co_await asio::async_write(*peer_, asio::buffer(report),
                               asio::use_awaitable);
  };
  ASSERT_TRUE(ProbeWithin(30s, client)) << "waited for the deadline";
  Send("\x1b[30;100Rsecond\r\n");
  EXPECT_EQ("\x1b[30;100Rsecond\r\n", ReadLine()) << "none was owed";
}

TEST_F(TerminalTest, ANewWindowSizeRelaysTheScreenBeforeTheNextMessage) {
  const std::string msg = "\n\x1b[36m[Test Hall]\x1b[0m\nA plain hall.";
  struct Case {
    LayoutMode layout;
    std::string relaid, rendered, end;
  };
  const Case cases[] = {
      {LayoutMode::kFull,
       term::ProbeEnd(30) + term::Status(30, 100) + " Terminal: 100x30" +
           term::Input(30),
       Layout(100, 30, msg), term::Reset(30)},
      {LayoutMode::kPlain, "",
       text::Fold("\x1b[0m" + msg.substr(1), 98) + "\r\n", "\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout == LayoutMode::kFull ? "full" : "plain");
    Open({c.layout, 10s, 80});
    Send("\x1b[25;80R");
    Probe();
    Written();
    EXPECT_EQ(0, wakes_);
    Send(kWillNAWS + NAWS(100, 30) + "look\r\n");
    EXPECT_EQ("look\r\n", ReadLine());
    EXPECT_GT(wakes_, 0) << "the writer is called for the new size";
    EXPECT_EQ(80, terminal_->Width()) << "the writer applies the size";
    EXPECT_EQ(c.relaid + c.rendered + kGA, terminal_->Render(msg));
    EXPECT_EQ(100, terminal_->Width());
    EXPECT_EQ(30, terminal_->Height());
    EXPECT_EQ(c.rendered + kGA, terminal_->Render(msg)) << "re-laid once";
    EXPECT_EQ(c.end, terminal_->End());
    wakes_ = 0;
  }
}

TEST_F(TerminalTest, HiddenInputAsksForTheEchoOnlyWhereTelnetIsSpoken) {
  const std::string will = "\xff\xfb\x01", wont = "\xff\xfc\x01";
  Send("\r\n");
  Probe();
  { HiddenInput hidden(*terminal_); }
  EXPECT_EQ("", terminal_->Render("")) << "a raw client gets nothing of telnet";
  EXPECT_EQ(0, wakes_);

  Send(kWillNAWS + "\r\n");
  EXPECT_EQ("\r\n", ReadLine());
  {
    HiddenInput hidden(*terminal_);
    EXPECT_EQ(1, wakes_);
    EXPECT_EQ(will, terminal_->Render(""));
    Send("\xff\xfd\x01\r\n");
    EXPECT_EQ("\r\n", ReadLine());
  }
  EXPECT_EQ(wont, terminal_->Render(""));
  Send("\xff\xfe\x01\r\n");
  EXPECT_EQ("\r\n", ReadLine());

  // A client that refuses leaves nothing to give back.
  {
    HiddenInput hidden(*terminal_);
    Send("\xff\xfe\x01\r\n");
    EXPECT_EQ("\r\n", ReadLine());
  }
  EXPECT_EQ(will, terminal_->Render(""));
}

TEST_F(TerminalTest, AreYouThereIsAnsweredWhereOutputGoes) {
  struct Case {
    LayoutMode layout;
    std::string want;
  };
  const Case cases[] = {
      // A line of its own in the output region, not in the input line.
      {LayoutMode::kFull, Layout(80, 25, "\n[Yes]") + kGA},
      {LayoutMode::kPlain, std::string(Telnet::kAreYouThere)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout == LayoutMode::kFull ? "full" : "plain");
    Open({c.layout, 10s, 80});
    Send("\r\n");
    Probe();
    Send("\xff\xf6\r\n");
    EXPECT_EQ("\r\n", ReadLine());
    EXPECT_EQ(1, wakes_);
    EXPECT_EQ(c.want, terminal_->Render(""));
    EXPECT_EQ("", terminal_->Render("")) << "answered once";
    wakes_ = 0;
  }
}

TEST_F(TerminalTest, AnswersWaitingForTheWriterAreBounded) {
  for (LayoutMode layout : {LayoutMode::kFull, LayoutMode::kPlain}) {
    SCOPED_TRACE(layout == LayoutMode::kFull ? "full" : "plain");
    Open({layout, 10s, 80});
    Send("\r\n");
    Probe();
    // A client asking "are you there" without ever reading the answers.
    std::string ayt;
    for (int i = 0; i < 10000; ++i) ayt += "\xff\xf6";
    Send(ayt + "\r\n");
    EXPECT_EQ("\r\n", ReadLine());
    const std::string waiting = terminal_->Render("");
    EXPECT_GT(waiting.size(), 0u);
    EXPECT_LE(waiting.size(), 4096u);
  }
}

// A client of the terminal's writer: what Wire gives for each batch, read
// through the client's side of MCCP2.
class WireTest : public TerminalTest {
 protected:
  // Opens a terminal whose probe ends on Enter, the client having sent
  // first in the probe (its telnet answers are dropped from Written).
  void Connect(std::string first, Terminal::Options options = {}) {
    Open(options);
    Send(first + kWontTTYPE + "\r\n");
    Probe();
    Written();
  }

  // The client sends bytes and a line, which the terminal reads.
  void Typed(std::string_view bytes) {
    Send(std::string(bytes) + "x\r\n");
    EXPECT_EQ("x\r\n", ReadLine());
  }

  // One batch of the writer: msg rendered and wired. Returns the bytes on
  // the wire; the client's reading of them is added to read_.
  std::string Batch(std::string_view msg) {
    const std::string batch = terminal_->Render(msg);
    auto wire = terminal_->Wire(batch);
    EXPECT_TRUE(wire) << wire.error().ToString();
    if (!wire) return "";
    EXPECT_EQ(batch, client_.Feed(*wire)) << "read whole at once";
    return *wire;
  }

  swarm::Mccp2Reader client_;
};

TEST_F(WireTest, AClientThatAgreedReadsOneStreamFromTheFirstBatchToTheEnd) {
  Connect(kDoMCCP2);
  EXPECT_TRUE(Batch("hello").starts_with(kCompressionStart));
  EXPECT_TRUE(terminal_->Compressing());
  const std::string room =
      "\n\x1b[36m[Test Hall]\x1b[0m\nA plain hall. A plain hall. A plain "
      "hall.";
  const std::string wire = Batch(room);
  EXPECT_LT(wire.size(), Layout(80, 25, room).size());
  EXPECT_EQ(std::string::npos, wire.find(kCompressionStart));
  // Asking again changes nothing: no answer, no second start.
  Typed(kDoMCCP2);
  Batch("again");
  EXPECT_EQ(1, client_.Starts());
  EXPECT_EQ(ScreenEnd(25, false), client_.Feed(terminal_->End()));
  EXPECT_EQ(1, client_.Ends());
  EXPECT_FALSE(client_.Inflating());
}

TEST_F(WireTest, AClientThatDidNotAgreeGetsTheBatchesAsTheyAre) {
  struct Case {
    std::string name;
    std::string answer;
    bool on;
  };
  const Case cases[] = {
      {"no answer", "", true},
      {"refused", kDontMCCP2, true},
      {"off by its setting", kDoMCCP2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure({.mccp2 = c.on});
    Connect(c.answer);
    Configure({});
    const std::string batch = terminal_->Render("hello");
    EXPECT_EQ(batch, terminal_->Wire(batch).value_or(""));
    EXPECT_EQ(ScreenEnd(25, false), terminal_->End());
    EXPECT_FALSE(terminal_->Compressing());
  }
}

TEST_F(WireTest, TurnedOffTheStreamEndsWithTheAnswerAndTurnedOnAStreamStarts) {
  Connect(kDoMCCP2);
  Batch("hello");
  Typed(kDontMCCP2);
  const std::string last = terminal_->Render("");
  EXPECT_EQ("\xff\xfc\x56", last);
  EXPECT_EQ(last, client_.Feed(terminal_->Wire(last).value_or("")));
  EXPECT_EQ(1, client_.Ends());
  EXPECT_FALSE(terminal_->Compressing());
  const std::string raw = terminal_->Render("plain");
  EXPECT_EQ(raw, terminal_->Wire(raw).value_or(""));
  EXPECT_EQ(raw, client_.Feed(raw));
  // Asked for again, the agreement goes out as it is, the stream after it.
  Typed(kDoMCCP2);
  const std::string wire = Batch("compressed");
  EXPECT_TRUE(wire.starts_with("\xff\xfb\x56" + kCompressionStart));
  EXPECT_EQ(2, client_.Starts());
}

int noMemory(z_stream_s*, const StreamShape&) { return -4; }
int deflateCalls = 0;
int failingDeflate(z_stream_s* z, int flush) {
  if (++deflateCalls > 1) return -2;
  return ZlibDeflateOps().deflate(z, flush);
}

TEST_F(WireTest, ABrokenStreamSendsNothingMore) {
  Terminal::Options options;
  options.deflate.deflate = failingDeflate;
  deflateCalls = 0;
  Connect(kDoMCCP2, options);
  Batch("hello");
  const std::string batch = terminal_->Render("lost");
  auto broken = terminal_->Wire(batch);
  ASSERT_FALSE(broken);
  EXPECT_EQ("deflate: stream error", broken.error().ToString());
  EXPECT_EQ("", terminal_->Wire(terminal_->Render("bye")).value_or("error"));
  EXPECT_EQ("", terminal_->End());
}

TEST_F(WireTest, AStreamThatCannotStartLeavesTheBatchesAsTheyAre) {
  Terminal::Options options;
  options.deflate.init = noMemory;
  Connect(kDoMCCP2, options);
  auto failed = terminal_->Wire(terminal_->Render("hello"));
  ASSERT_FALSE(failed);
  EXPECT_EQ("deflateInit2: insufficient memory", failed.error().ToString());
  const std::string batch = terminal_->Render("bye");
  EXPECT_EQ(batch, terminal_->Wire(batch).value_or(""));
  EXPECT_EQ(ScreenEnd(25, false), terminal_->End());
}

}  // namespace
}  // namespace tarnvel::telnet
