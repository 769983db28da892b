/*
 * Tests the bot from its pure helpers up to its whole life on a real loopback socket. The
 * coroutines run on a context that the test's own thread turns: RunToEnd steps it until one
 * coroutine has its result, and Drains then shows that no leftover task keeps it busy. BotTest
 * plays against a scripted server, while RecvTest joins a bot by hand to a plain socket so that
 * the test decides which bytes arrive between two calls of recv. Where Do's return value leaves
 * the cause open, the captured log settles it.
 */
#include "cmd/swarm/bot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "cmd/swarm/test_util.h"

namespace tarnvel::swarm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeOptions;
using testing::FakeServer;
using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::StartsWith;

TEST(Address, BracketsIpv6Literals) {
  struct Case {
    std::string host, port, want;
  };
  // The zone in "fe80::1%eth0" stays inside the brackets, and an empty host still gives the colon
  // and port.
  const Case cases[] = {
      {"127.0.0.1", "4001", "127.0.0.1:4001"},
      {"localhost", "4001", "localhost:4001"},
      {"::1", "4001", "[::1]:4001"},
      {"fe80::1%eth0", "80", "[fe80::1%eth0]:80"},
      {"", "4001", ":4001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Address(c.host, c.port)) << c.host << " " << c.port;
  }
}

TEST(Quote, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string in, want;
  };
  // Valid UTF-8 stays as it is, but bytes that do not form a character are escaped one by one:
  // "\xe2\x90" lacks its third byte and "\xc0\xaf" is an overlong form. "\xc2\x85" is valid and
  // encodes the C1 control U+0085, so it appears as a code point instead of two bytes. The NUL
  // case passes its length because a plain literal would end there.
  const Case cases[] = {
      {"", R"("")"},
      {"Welcome back", R"("Welcome back")"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"\x1b[6n", R"("\x1b[6n")"},
      {"a\r\n\tb\a\b\f\v", R"("a\r\n\tb\a\b\f\v")"},
      {std::string("\0\x7f", 2), R"("\x00\x7f")"},
      {"Zo\xc3\xab \xe2\x90\xa0", "\"Zo\xc3\xab \xe2\x90\xa0\""},
      {"\xff", R"("\xff")"},
      {"\xe2\x90", R"("\xe2\x90")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xc2\x85", R"("\u0085")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Quote(c.in)) << c.want;
  }
}

TEST(Commands, ListsHoldTheBotsRepertoire) {
  EXPECT_THAT(commands[0], ElementsAre("N", "NE", "E", "SE", "S", "SW", "W",
                                       "NW", "U", "D"));
  EXPECT_THAT(commands[1],
              ElementsAre("SNEEZE", "SAY Hi!", "EXAMINE ANY PLAYER",
                          "WHISPER ANY PLAYER Hi!", "SHOUT Hello!",
                          "TELL ANY PLAYER Nice weather!", "HIT ANY CREATURE",
                          "HIT ANY PLAYER"));
  EXPECT_EQ(0, btoi(false));
  EXPECT_EQ(1, btoi(true));
}

// The expected shares follow from the two draws: 0.9 / 10 moves = 0.09 each, and 0.1 / 8 socials =
// 0.0125 each. With 200000 draws the tolerances are at least seven standard deviations wide, so a
// failure points to the picking and not to chance.
TEST(PickCommand, MovesNineTimesInTenAndEveryEntryEvenly) {
  Random random(42);
  constexpr int kDraws = 200000;
  std::map<std::string_view, int> seen;
  for (int i = 0; i < kDraws; ++i) ++seen[PickCommand(random)];

  int social = 0;
  for (auto entry : commands[1]) social += seen[entry];
  EXPECT_NEAR(0.10, double(social) / kDraws, 0.005);
  for (auto entry : commands[0]) {
    EXPECT_NEAR(0.09, double(seen[entry]) / kDraws, 0.005) << entry;
  }
  for (auto entry : commands[1]) {
    EXPECT_NEAR(0.0125, double(seen[entry]) / kDraws, 0.002) << entry;
  }
  // The loops above read seen with operator[], which inserts an entry that was never picked, so
  // all 18 known keys are present by now. A larger size means that PickCommand returned something
  // outside both lists; an entry never picked already fails its share check.
  EXPECT_EQ(commands[0].size() + commands[1].size(), seen.size());
}

TEST(CommandPause, SpreadsFiveTicksEitherSideOfBaseSpeed) {
  struct Case {
    int a;
    std::chrono::nanoseconds base, want;
  };
  // With a = 3 and a base of 1700ms the pause is 1700 + (3 - 5) * 100 = 1500ms. The last case
  // would come to 200 - 500 = -300ms and must be cut to zero.
  const Case cases[] = {
      {0, 1500ms, 1000ms}, {5, 1500ms, 1500ms}, {10, 2000ms, 2500ms},
      {3, 1700ms, 1500ms}, {0, 200ms, 0ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, CommandPause(c.a, c.base, 100ms))
        << "a=" << c.a << " base=" << c.base.count();
  }
}

TEST(NewBot, DrawsBaseSpeedAndStepsInTheirRanges) {
  asio::io_context ioc;
  Random random(7);
  std::set<std::int64_t> speeds;
  int minSteps = 1 << 30, maxSteps = 0;
  // There are 2500 possible step counts, and 50 of them lie below 1050. The chance that 3000 draws
  // miss them all is 0.98 to the power 3000, so the bounds on both ends can be this tight.
  for (int i = 0; i < 3000; ++i) {
    auto bot =
        NewBot("BOT" + std::to_string(i), ioc.get_executor(), {}, random);
    speeds.insert(
        std::chrono::duration_cast<std::chrono::milliseconds>(bot->baseSpeed)
            .count());
    minSteps = std::min(minSteps, bot->steps);
    maxSteps = std::max(maxSteps, bot->steps);
  }
  EXPECT_EQ((std::set<std::int64_t>{1500, 1600, 1700, 1800, 1900, 2000}),
            speeds);
  EXPECT_GE(minSteps, 1000);
  EXPECT_LT(minSteps, 1050);
  EXPECT_LE(maxSteps, 3499);
  EXPECT_GT(maxSteps, 3450);

  auto bot = NewBot("BOT12", ioc.get_executor(), {}, random);
  EXPECT_EQ("BOT12", bot->Id);
  EXPECT_TRUE(bot->buffer.empty());
  // Room for a full buffer is reserved when the bot is made.
  EXPECT_GE(bot->buffer.capacity(), kBufferSize);
  EXPECT_FALSE(bot->Quit.Signalled());
  EXPECT_EQ(nullptr, bot->Conn);
}

// Runs one coroutine to its end on ioc; fails the test if it takes longer
// than the bound (a bug would otherwise hang the suite).
template <typename T>
T RunToEnd(asio::io_context& ioc, asio::awaitable<T> coro,
           std::chrono::seconds bound = 5s) {
  // Stays empty until the completion handler runs, which lets the loop below tell a finished
  // coroutine from one still waiting.
  std::optional<T> result;
  asio::co_spawn(ioc, std::move(coro), [&](std::exception_ptr e, T value) {
    // Rethrowing here carries the coroutine's exception out of run_one_until and into the calling
    // test.
    if (e) std::rethrow_exception(e);
    result = std::move(value);
  });
  // A context that ran out of work in an earlier call stays stopped, and run_one_until would then
  // return 0 at once without running the new coroutine.
  ioc.restart();
  auto until = std::chrono::steady_clock::now() + bound;
  // Stops as soon as the result is there, not when the context is empty, so other work such as a
  // discard task or a pending connect may remain for a later run. A return of 0 means that time or
  // work ran out.
  while (!result && ioc.run_one_until(until) > 0) {
  }
  EXPECT_TRUE(result.has_value()) << "coroutine did not finish in time";
  if (!result) return T{};
  return std::move(*result);
}

// True when everything left on ioc (a discard task, say) ends by itself.
bool Drains(asio::io_context& ioc) {
  ioc.restart();
  // Returns early when no work is left, which also marks the context stopped; if the two seconds
  // pass first, stopped() is false.
  ioc.run_for(2s);
  return ioc.stopped();
}

// The test's own io_context and a bot on it with a brisk pace.
class BotTest : public ::testing::Test {
 protected:
  BotTest() : random_(1) {
    timing_.dialTimeout = 2s;
    timing_.ioTimeout = 2s;
    timing_.retryPause = 1ms;
    timing_.errorPause = 1ms;
    timing_.quitLinger = 1ms;
    // Base speed and pauses are counted in ticks, so a zero tick makes each command pause zero.
    timing_.tick = 0ms;
  }
  // The bot holds its own Timing, so a test must change timing_ before it calls this; later
  // changes do not reach the bot.
  std::shared_ptr<Bot> MakeBot(std::string id = "BOT0") {
    return NewBot(std::move(id), asio::make_strand(ioc_), timing_, random_);
  }
  Status Connect(Bot& bot, const std::string& port) {
    return RunToEnd(ioc_, bot.connect("127.0.0.1", port));
  }
  // Lines of connection i after the three of the login.
  static std::vector<std::string> AfterLogin(FakeServer& fake, int i = 0) {
    // at() throws if connection i was never made, and the min below keeps the range valid when a
    // login broke off before its third line.
    auto lines = fake.Sessions().at(i);
    return {lines.begin() + std::min<std::size_t>(3, lines.size()),
            lines.end()};
  }

  // Declared first so that it is destroyed last, after the sockets and bots that the fixtures hold
  // on it.
  asio::io_context ioc_;
  Random random_;
  Timing timing_;
  LogCapture log_;
};

TEST_F(BotTest, ConnectAnswersProbeAndLogsInWithItsName) {
  FakeServer fake;
  auto bot = MakeBot("BOT3");
  Status status = Connect(*bot, fake.port());
  ASSERT_TRUE(status.has_value()) << status.error().ToString();
  EXPECT_NE(nullptr, bot->Conn);
  // The first line is a terminal's cursor report, row 25 and column 80. The name then comes twice,
  // as account ID and as password.
  EXPECT_THAT(fake.Sessions().at(0),
              ElementsAre("\x1b[25;80R\r\n", "BOT3\r\n", "BOT3\r\n"));
  // The system picks the local port, so the near end is checked by its address alone.
  EXPECT_THAT(bot->Conn->name, StartsWith("127.0.0.1:"));
  EXPECT_THAT(bot->Conn->name, HasSubstr("->127.0.0.1:" + fake.port()));
  bot->close();
}

TEST_F(BotTest, ConnectFailsWhenPromptIsNotForA25RowTerminal) {
  // Whether the prompt arrives in the read of its own step or together with
  // the status line, the bot's reads are answered and never time out.
  FakeServer fake(FakeOptions{.rows = 24, .hangUpAtPrompt = true});
  auto bot = MakeBot();
  Status status = Connect(*bot, fake.port());
  ASSERT_FALSE(status.has_value());
  EXPECT_THAT(status.error().ToString(),
              StartsWith("[BOT0] Unexpected response: \""));
  // The message shows received text through Quote, so an escape byte appears as the four
  // characters \x1b, hence the doubled backslashes.
  EXPECT_THAT(status.error().ToString(),
              HasSubstr("want: \"leave the server.\\x1b[24;25r\\x1b8\\x1b[0m"
                        "\\x1b[35m\""));
  EXPECT_EQ(nullptr, bot->Conn);
  // The account ID was never sent, and the connection was closed.
  ASSERT_TRUE(fake.WaitFor([](FakeServer& f) { return f.Closed() == 1; }));
  EXPECT_THAT(fake.Sessions().at(0), ElementsAre("\x1b[25;80R\r\n"));
}

TEST_F(BotTest, ConnectReportsRefusedDialWithAddress) {
  std::string port = testing::ClosedPort();
  auto bot = MakeBot();
  Status status = Connect(*bot, port);
  ASSERT_FALSE(status.has_value());
  EXPECT_FALSE(status.error().timeout);
  EXPECT_EQ("dial tcp 127.0.0.1:" + port + ": Connection refused",
            status.error().ToString());
}

TEST_F(BotTest, ConnectGivesUpDialAtDeadline) {
  // A listener that never accepts, with its queue filled, drops further
  // connection requests, so the next dial hangs until its deadline.
  asio::ip::tcp::acceptor acceptor(ioc_);
  acceptor.open(asio::ip::tcp::v4());
  acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
  acceptor.listen(0);
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(std::make_unique<asio::ip::tcp::socket>(ioc_));
    fillers.back()->async_connect(acceptor.local_endpoint(),
                                  [](std::error_code) {});
  }
  // Gives the fillers time to take up the queue before the bot dials. Those that do not fit stay
  // pending, which RunToEnd does not mind because it waits for its own coroutine alone.
  ioc_.run_for(50ms);
  std::string port = std::to_string(acceptor.local_endpoint().port());
  timing_.dialTimeout = 50ms;
  auto bot = MakeBot();
  Status status = Connect(*bot, port);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().timeout) << status.error().ToString();
  EXPECT_EQ("dial tcp 127.0.0.1:" + port + ": i/o timeout",
            status.error().ToString());
  EXPECT_EQ(nullptr, bot->Conn);
}

TEST_F(BotTest, ConnectBracketsIpv6Host) {
  asio::ip::tcp::acceptor acceptor(ioc_);
  std::error_code ec;
  // The error_code overloads let a machine without IPv6 skip the test instead of failing it with
  // an exception.
  acceptor.open(asio::ip::tcp::v6(), ec);
  if (!ec) acceptor.bind({asio::ip::make_address("::1"), 0}, ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
  std::string port = std::to_string(acceptor.local_endpoint().port());
  // The acceptor served to find a free port; it never listened, and once it is closed a dial to
  // that port is refused.
  acceptor.close();
  auto bot = MakeBot();
  Status status = RunToEnd(ioc_, bot->connect("::1", port));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ("dial tcp [::1]:" + port + ": Connection refused",
            status.error().ToString());
}

TEST_F(BotTest, LoginTimesOutOnSilentServer) {
  FakeServer fake(FakeOptions{.silent = true});
  timing_.ioTimeout = 30ms;
  auto bot = MakeBot();
  Status status = Connect(*bot, fake.port());
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().timeout);
  EXPECT_THAT(status.error().ToString(), StartsWith("read tcp 127.0.0.1:"));
  EXPECT_THAT(status.error().ToString(),
              HasSubstr("->127.0.0.1:" + fake.port() + ": i/o timeout"));
  EXPECT_TRUE(bot->buffer.empty());
  EXPECT_EQ(nullptr, bot->Conn);
}

// A bot connected by hand to a socket of the test, for driving recv
// directly; the test writes what the "server" says.
class RecvTest : public BotTest {
 protected:
  // The blocking connect can come before accept because the kernel completes the handshake for a
  // listening socket by itself. The name is set by hand, so read errors in these tests start with
  // "read tcp test".
  RecvTest()
      : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}),
        server_(ioc_) {
    bot_ = MakeBot();
    bot_->Conn = std::make_shared<Connection>(bot_->strand);
    bot_->Conn->socket.connect(acceptor_.local_endpoint());
    bot_->Conn->name = "test";
    acceptor_.accept(server_);
  }
  void Say(std::string_view text) { asio::write(server_, asio::buffer(text)); }
  Status Recv(std::string_view data) {
    return RunToEnd(ioc_, bot_->recv(data));
  }

  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket server_;
  std::shared_ptr<Bot> bot_;
};

TEST_F(RecvTest, ConsumesUpToAndIncludingFirstOccurrence) {
  Say("one two one three");
  ASSERT_TRUE(Recv("one").has_value());
  EXPECT_EQ(" two one three", bot_->buffer);
  // " two one three" is still in the buffer, so this call finds its text there and consumes
  // through the second "one".
  ASSERT_TRUE(Recv("one").has_value());
  EXPECT_EQ(" three", bot_->buffer);
}

TEST_F(RecvTest, TextAlreadyReceivedNeedsNoRead) {
  timing_.ioTimeout = 20ms;
  // The fixture's constructor has already made bot_ with its own timing, so the shorter deadline
  // must be set on the bot itself.
  bot_->timing.ioTimeout = 20ms;
  // The literal is split before the 7 because a hex escape takes every hex digit that follows, and
  // \x1b7 would be read as one number.
  Say("\x1b[0m\x1b[2J\x1b[25;1H\x1b"
      "7" +
      testing::kSetup);
  ASSERT_TRUE(Recv("\x1b"
                   "7")
                  .has_value());
  // Nothing more arrives: a second read would time out.
  Status status = Recv("Terminal: 80x25");
  ASSERT_TRUE(status.has_value()) << status.error().ToString();
}

TEST_F(RecvTest, MakesOnlyOneReadPerCall) {
  Say("ab");
  Status status = Recv("abcd");
  ASSERT_FALSE(status.has_value());
  // A second read would have waited for bytes that never come and ended as a timeout, so a
  // mismatch here shows that recv stopped after one.
  EXPECT_FALSE(status.error().timeout);
  EXPECT_EQ("[BOT0] Unexpected response: \"ab\", want: \"abcd\"",
            status.error().ToString());
  // The rest arrives; the text left in the buffer still counts.
  Say("cd");
  ASSERT_TRUE(Recv("abcd").has_value());
  EXPECT_EQ("", bot_->buffer);
}

TEST_F(RecvTest, FailedReadEmptiesBuffer) {
  Say("xy");
  ASSERT_FALSE(Recv("zz").has_value());
  EXPECT_EQ("xy", bot_->buffer);
  // A mismatch keeps the received text for the next call, as "xy" above shows; a failed read drops
  // it.
  server_.close();
  Status status = Recv("zz");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ("read tcp test: EOF", status.error().ToString());
  EXPECT_EQ("", bot_->buffer);
}

TEST_F(RecvTest, FullBufferIsAnUnexpectedResponseNotAHang) {
  Say(std::string(kBufferSize + 100, 'x'));
  // The first read may take the socket's bytes in more than one piece;
  // whatever it took, the buffer never grows past its capacity.
  while (bot_->buffer.size() < kBufferSize) {
    Status status = Recv("Z");
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error().ToString(), HasSubstr("Unexpected response"));
    ASSERT_LE(bot_->buffer.size(), kBufferSize);
  }
  // The buffer now has 1024 - 1024 = 0 bytes free, so no read could bring the text. The call must
  // still end as a mismatch rather than wait for its deadline.
  Status status = Recv("Z");
  ASSERT_FALSE(status.has_value());
  EXPECT_THAT(status.error().ToString(), HasSubstr("Unexpected response"));
  EXPECT_EQ(kBufferSize, bot_->buffer.size());
}

TEST_F(RecvTest, OverMccp2ReadsOnUntilTheTextIsInTheStream) {
  bot_->Conn->mccp2 = std::make_unique<Mccp2Reader>();
  // The telnet command is cut in two: DO ends this write and its option byte opens the next,
  // followed by the marker after which the stream is compressed. None of these bytes are text, so
  // they must not show up in the buffer.
  Say("\xff\xfd");
  Say(std::string("\x00", 1) + "\xff\xfa\x56\xff\xf0");
  Say(testing::Deflated({"\x1b[0m\x1b[2J\x1b[25;1H\x1b"
                         "7 and after"},
                        false));
  Status status = Recv(
      "\x1b"
      "7");
  ASSERT_TRUE(status.has_value()) << status.error().ToString();
  EXPECT_EQ(" and after", bot_->buffer);
}

TEST_F(RecvTest, OverMccp2WhatCameBeforeTheEndIsTheAnswer) {
  bot_->Conn->mccp2 = std::make_unique<Mccp2Reader>();
  Say("Too many logging in");
  // Over MCCP2 recv reads on after the first text and meets the end of the connection. Because
  // something came before it, the result is a mismatch that quotes the text, not an EOF error.
  server_.close();
  Status status = Recv("\x1b[6n");
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().mismatch);
  EXPECT_EQ(
      "[BOT0] Unexpected response: \"Too many logging in\", want: "
      "\"\\x1b[6n\"",
      status.error().ToString());
}

TEST_F(RecvTest, OverMccp2ACorruptStreamIsAReadError) {
  bot_->Conn->mccp2 = std::make_unique<Mccp2Reader>();
  // The marker switches the reader to inflating, so the plain words after it are taken as
  // compressed data and fail.
  Say("\xff\xfa\x56\xff\xf0not a zlib stream");
  Status status = Recv("\x1b[6n");
  ASSERT_FALSE(status.has_value());
  EXPECT_FALSE(status.error().mismatch);
  EXPECT_THAT(status.error().ToString(),
              StartsWith("read tcp test: inflate: "));
  EXPECT_EQ("", bot_->buffer);
}

TEST_F(RecvTest, DiscardOutlivesDeadlinesAndEndsOnClose) {
  bool done = false;
  asio::co_spawn(bot_->strand, discard(bot_->Conn, 5ms),
                 [&](std::exception_ptr) { done = true; });
  ioc_.run_for(30ms);  // several deadlines pass
  EXPECT_FALSE(done);
  Say(std::string(3000, 'x'));
  ioc_.run_for(10ms);
  EXPECT_FALSE(done);
  // Closing ends the pending read, but discard learns of it when the context runs again, so done
  // is checked after the next run. Calling close from here is fine because nothing runs on the
  // strand meanwhile.
  bot_->close();
  ioc_.restart();
  ioc_.run_for(2s);
  EXPECT_TRUE(done);
}

TEST_F(BotTest, DoPlaysItsStepsThenQuitsAndCloses) {
  FakeServer fake;
  auto bot = MakeBot();
  // Replaces the 1000 or more steps that NewBot drew.
  bot->steps = 5;
  ASSERT_TRUE(Connect(*bot, fake.port()).has_value());
  EXPECT_TRUE(RunToEnd(ioc_, bot->Do()));
  // Nothing is left running: discard ended with the connection.
  EXPECT_TRUE(Drains(ioc_));
  EXPECT_EQ(nullptr, bot->Conn);
  ASSERT_TRUE(fake.WaitFor([](FakeServer& f) { return f.Closed() == 1; }));

  auto lines = AfterLogin(fake);
  // Five commands, then QUIT and 0.
  ASSERT_EQ(7u, lines.size());
  std::set<std::string> known;
  for (const auto& list : commands) {
    for (auto entry : list) known.insert(std::string(entry) + "\r\n");
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(known.contains(lines[i])) << lines[i];
  EXPECT_EQ("QUIT\r\n", lines[5]);
  EXPECT_EQ("0\r\n", lines[6]);
  EXPECT_TRUE(log_.Contains("[BOT0] Run finished"));
}

TEST_F(BotTest, DoDiscardsWhateverTheServerSays) {
  FakeServer fake(FakeOptions{.replies = true});
  auto bot = MakeBot();
  bot->steps = 50;
  ASSERT_TRUE(Connect(*bot, fake.port()).has_value());
  EXPECT_TRUE(RunToEnd(ioc_, bot->Do()));
  EXPECT_TRUE(Drains(ioc_));
  EXPECT_TRUE(log_.Contains("[BOT0] Run finished"));
  // Do returns true both when the steps run out and when a send fails, so the log has to show
  // which of the two happened.
  EXPECT_FALSE(log_.Contains("[BOT0] write"));
}

TEST_F(BotTest, DoSendsOnlyQuitWhenToldToQuit) {
  FakeServer fake;
  auto bot = MakeBot();
  ASSERT_TRUE(Connect(*bot, fake.port()).has_value());
  bot->Quit.Signal();
  EXPECT_FALSE(RunToEnd(ioc_, bot->Do()));
  EXPECT_TRUE(Drains(ioc_));
  ASSERT_TRUE(fake.WaitFor([](FakeServer& f) { return f.Closed() == 1; }));
  // The signal came before the first command, so none is typed, and the "0" that follows QUIT
  // after a full run is missing too.
  EXPECT_THAT(AfterLogin(fake), ElementsAre("QUIT\r\n"));
  EXPECT_FALSE(log_.Contains("[BOT0] Run finished"));
}

TEST_F(BotTest, QuitFromAnotherThreadCutsPauseShort) {
  FakeServer fake;
  timing_.tick = 1s;  // pauses of 10 to 25 seconds, unless woken
  auto bot = MakeBot();
  ASSERT_TRUE(Connect(*bot, fake.port()).has_value());
  // Waits for the first command so that the signal arrives when the bot is at or near its first
  // long pause. The thread leaves the rest of the bot alone, since Signal may be called from any
  // thread.
  std::thread quitter([&] {
    fake.WaitFor([](FakeServer& f) { return AfterLogin(f).size() >= 1; });
    bot->Quit.Signal();
  });
  // The bound of 5s is below the shortest pause of 10s, so finishing in time proves that the
  // signal woke the bot.
  EXPECT_FALSE(RunToEnd(ioc_, bot->Do(), 5s));
  quitter.join();
  ASSERT_TRUE(fake.WaitFor([](FakeServer& f) { return f.Closed() == 1; }));
  auto lines = AfterLogin(fake);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("QUIT\r\n", lines[1]);
}

TEST_F(BotTest, DoGivesUpOnSendFailure) {
  FakeServer fake(FakeOptions{.closeAfterLogin = true});
  auto bot = MakeBot();
  // Far more steps than can be played, so that a failed send is what ends the run. The first
  // writes after the server's close may still succeed, because TCP reports the loss later.
  bot->steps = 1 << 30;
  ASSERT_TRUE(Connect(*bot, fake.port()).has_value());
  EXPECT_TRUE(RunToEnd(ioc_, bot->Do()));
  EXPECT_TRUE(Drains(ioc_));
  EXPECT_EQ(nullptr, bot->Conn);
  EXPECT_TRUE(log_.Contains("[BOT0] write tcp 127.0.0.1:"));
  EXPECT_FALSE(log_.Contains("[BOT0] Run finished"));
}

// Runner as a coroutine with a result, for RunToEnd.
asio::awaitable<int> RunRunner(std::shared_ptr<Bot> bot, std::string port) {
  co_await Runner(std::move(bot), "127.0.0.1", std::move(port));
  co_return 0;
}

TEST_F(BotTest, RunnerToldToQuitBeforeStartNeverDials) {
  FakeServer fake;
  auto bot = MakeBot();
  bot->Quit.Signal();
  RunToEnd(ioc_, RunRunner(bot, fake.port()));
  EXPECT_TRUE(fake.Sessions().empty());
}

TEST_F(BotTest, RunnerLogsDialErrorsAndEndsPromptlyOnQuit) {
  std::string port = testing::ClosedPort();
  // Well above RunToEnd's bound of five seconds, so the test passes only if the signal cuts this
  // pause short.
  timing_.errorPause = 60s;
  auto bot = MakeBot();
  std::thread quitter([&] {
    // Gives up after 500 tries and signals anyway, so that a missing log line fails the check
    // below instead of leaving Runner without its signal.
    for (int i = 0; i < 500 && !log_.Contains("[BOT0] Error: "); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    bot->Quit.Signal();
  });
  RunToEnd(ioc_, RunRunner(bot, port));
  quitter.join();
  // Exactly one line: the bot dialled once and did not try again after the signal.
  EXPECT_THAT(log_.Texts(), ElementsAre("[BOT0] Error: dial tcp 127.0.0.1:" +
                                        port + ": Connection refused"));
}

TEST_F(BotTest, RunnerReconnectsAfterStepsRunOut) {
  FakeServer fake;
  auto bot = MakeBot();
  bot->steps = 2;
  std::thread quitter([&] {
    // A second session proves the reconnect. The signal may cut that session off at any point, so
    // the checks below look at the first one: 3 login lines + 2 commands + QUIT and 0 = 7.
    fake.WaitFor([](FakeServer& f) { return f.Sessions().size() >= 2; });
    bot->Quit.Signal();
  });
  RunToEnd(ioc_, RunRunner(bot, fake.port()));
  quitter.join();
  auto sessions = fake.Sessions();
  ASSERT_GE(sessions.size(), 2u);
  // The first connection played its two steps and finished with QUIT, 0.
  ASSERT_EQ(7u, sessions[0].size());
  EXPECT_EQ("QUIT\r\n", sessions[0][5]);
  EXPECT_EQ("0\r\n", sessions[0][6]);
  EXPECT_TRUE(log_.Contains("[BOT0] Run finished"));
}

}  // namespace
}  // namespace tarnvel::swarm
