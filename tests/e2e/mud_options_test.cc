// End-to-end tests of the telnet options of today's MUD clients: MSSP for
// listing sites, CHARSET, and the settings that switch them off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

// Each test starts its own server, speaks raw telnet bytes to it through one or more terminals and
// compares the bytes that come back. MSSP and CHARSET answers are matched as framed byte strings,
// while GMCP answers are cut out of the mixed stream by GmcpIn and compared as parsed JSON. Reads
// consume the stream, so the place where one read stops decides which messages the next one can
// see.
const std::string kDoMssp = "\xff\xfd\x46";
const std::string kDoCharset = "\xff\xfd\x2a";
const std::string kDoGmcp = "\xff\xfd\xc9";
const std::string kSE = "\xff\xf0";

ServerOptions WithConfig(std::string extra) {
  ServerOptions options;
  options.extra = std::move(extra);
  return options;
}

// One MSSP variable as it goes over the wire: byte 1, the name, byte 2, the value. An empty value
// leaves nothing after byte 2, as with WEBSITE in the test below.
std::string Var(std::string_view name, std::string_view value) {
  return "\x01" + std::string(name) + "\x02" + std::string(value);
}

TEST(MudOptions, ListingSitesReadTheServerByMssp) {
  Server server(
      WithConfig("MSSP.Name: Tarnvel e2e\nMSSP.Contact: ops@example.org\n"
                 "MSSP.Location: Nowhere"));
  Terminal player(server.Port());
  player.AnswerProbe();
  // Mosley has to be in the game before the crawler asks, since PLAYERS is expected to be 1. The
  // crawler itself stops at the probe and is not counted.
  Arrive(player, "mssp-account-1", "Mosley");
  Terminal crawler(server.Port());
  crawler.ReadUntil("\033[6n");
  crawler.Send(kDoMssp);
  std::string got = crawler.ReadUntil(kSE);
  ASSERT_TRUE(got.starts_with("\xff\xfa\x46")) << testing::PrintToString(got);
  for (const std::string& v :
       {Var("NAME", "Tarnvel e2e"), Var("PLAYERS", "1"),
        Var("CONTACT", "ops@example.org"),
        Var("PORT", std::to_string(server.Port())), Var("LANGUAGE", "English"),
        Var("LOCATION", "Nowhere"), Var("WEBSITE", ""), Var("AREAS", "1"),
        Var("ROOMS", "2"), Var("CRAWL DELAY", "-1")}) {
    // A whole variable: the next one or the end follows its value.
    const bool whole = got.find(v + "\x01") != std::string::npos ||
                       got.find(v + kSE) != std::string::npos;
    EXPECT_TRUE(whole) << testing::PrintToString(v) << " in "
                       << testing::PrintToString(got);
  }
  // The uptime differs from run to run, so just the variable's name is looked for.
  EXPECT_NE(std::string::npos, got.find("\x01UPTIME\x02"));
  // The literal is split because C is a hex digit: "\x01CODEBASE" would begin with the single byte
  // 0x1C instead of byte 1 and a C.
  EXPECT_NE(std::string::npos, got.find("\x01"
                                        "CODEBASE\x02Tarnvel "));
}

TEST(MudOptions, CharsetIsAskedForAsUtf8) {
  Server server;
  Terminal t(server.Port());
  t.ReadUntil("\033[6n");
  t.Send(kDoCharset);
  EXPECT_EQ("\xff\xfa\x2a\x01;UTF-8\xff\xf0", t.ReadUntil(kSE));
  // Now the client makes the same request (code 1) in its turn, and the server must accept it with
  // code 2 and the bare name, without the separator ";".
  t.Send("\xff\xfa\x2a\x01;UTF-8\xff\xf0");
  EXPECT_EQ("\xff\xfa\x2a\x02UTF-8\xff\xf0", t.ReadUntil(kSE));
}

TEST(MudOptions, SettingsSwitchEachOptionOff) {
  Server server(WithConfig(
      "Telnet.GMCP: false\nTelnet.MSSP: false\nTelnet.CHARSET: false\n"
      "Telnet.MCCP2: false"));
  Terminal t(server.Port());
  // Only the first offers, exactly as before these options.
  EXPECT_EQ(std::string("\xff\xfd\x1f\xff\xfd\x18\xff\xfb\x19") + ProbeText(),
            t.ReadUntil("\033[6n"));
  // Each DO (0xfd) must be refused by a WONT (0xfc) for the same option, in the order asked.
  // Option 0x56 is asked for last, so its refusal marks the end of the read.
  t.Send(kDoGmcp + kDoMssp + kDoCharset + "\xff\xfd\x56");
  EXPECT_EQ("\xff\xfc\xc9\xff\xfc\x46\xff\xfc\x2a\xff\xfc\x56",
            t.ReadUntil("\xff\xfc\x56"));
}

// Frames text as a GMCP subnegotiation. The text goes in unescaped, so it must not contain the
// byte 0xff.
std::string Gmcp(std::string_view text) {
  return "\xff\xfa\xc9" + std::string(text) + kSE;
}

// The GMCP messages in what a client read, in order: name and data.
std::vector<std::pair<std::string, nlohmann::json>> GmcpIn(
    std::string_view got) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  const std::string start = "\xff\xfa\xc9";
  // Searching again from i + 1 finds the next frame and skips the ordinary text between frames.
  for (auto i = got.find(start); i != std::string_view::npos;
       i = got.find(start, i + 1)) {
    const auto end = got.find(kSE, i);
    // A frame whose end has not been read yet is dropped, so callers must read past the closing
    // bytes of the last message they want.
    if (end == std::string_view::npos) break;
    std::string_view body =
        got.substr(i + start.size(), end - i - start.size());
    // The name ends at the first space and the rest must be JSON. Without a space, space + 1 wraps
    // to 0 and the parser is given the name itself, on which it throws.
    const auto space = body.find(' ');
    out.emplace_back(std::string(body.substr(0, space)),
                     nlohmann::json::parse(body.substr(space + 1)));
  }
  return out;
}

// Comparing the names as a list checks number and order at once, and an ASSERT on it guards the
// indexing that follows.
std::vector<std::string> Names(
    const std::vector<std::pair<std::string, nlohmann::json>>& messages) {
  std::vector<std::string> names;
  for (const auto& [name, data] : messages) names.push_back(name);
  return names;
}

// A client that agrees to GMCP and asks for packages while the probe
// runs, then answers the probe (80x25) and reads the layout.
void AgreeToGmcp(Terminal& t, std::string_view packages) {
  // The packages are given as the text of a JSON array. The agreement is sent before the probe is
  // answered, and the layout is read away so that later reads start after it.
  t.Send(kDoGmcp + Gmcp(R"(Core.Hello {"client":"e2e","version":"1"})") +
         Gmcp("Core.Supports.Set " + std::string(packages)));
  t.ReadUntil("\033[6n");
  t.Send("\033[25;80R");
  t.ReadUntil(Screen{80, 25}.Setup());
}

TEST(MudOptions, AGmcpClientHearsOfItsCharacterItsRoomsAndWhatIsSaid) {
  Server server;
  Terminal t(server.Port());
  AgreeToGmcp(t, R"(["Char 1", "Room 1", "Comm.Channel 1"])");
  t.CreateAccount("gmcp-account-1", "secret-password", "Gemma");
  auto arrived = GmcpIn(t.ReadUntil("You see exits: \033[0mnorth"));
  ASSERT_EQ((std::vector<std::string>{"Char.Name", "Char.Vitals", "Room.Info"}),
            Names(arrived));
  EXPECT_EQ(nlohmann::json({{"name", "Gemma"}, {"fullname", "Gemma"}}),
            arrived[0].second);
  EXPECT_EQ(nlohmann::json({{"hp", 30}, {"maxhp", 30}}), arrived[1].second);
  // Kept for the whole test: the room numbers are not fixed here, just compared with those seen
  // after each move.
  const nlohmann::json hall = arrived[2].second;
  EXPECT_EQ("Test Hall", hall["name"]);
  EXPECT_EQ("Test Zone", hall["area"]);
  ASSERT_TRUE(hall["num"].is_number_integer());
  ASSERT_TRUE(hall["exits"]["n"].is_number_integer());
  EXPECT_EQ(1u, hall["exits"].size());

  // A move: the room it leads to, whose way back leads to the hall.
  t.Send("n\n");
  auto moved = GmcpIn(t.ReadUntil("You see exits: \033[0msouth"));
  ASSERT_EQ(std::vector<std::string>{"Room.Info"}, Names(moved));
  EXPECT_EQ("Test Garden", moved[0].second["name"]);
  // The hall's exit n must carry the garden's number, and the garden's exit s the hall's.
  EXPECT_EQ(hall["exits"]["n"], moved[0].second["num"]);
  EXPECT_EQ(hall["num"], moved[0].second["exits"]["s"]);
  t.Send("s\n");
  auto back = GmcpIn(t.ReadUntil("You see exits: \033[0mnorth"));
  ASSERT_EQ(std::vector<std::string>{"Room.Info"}, Names(back));
  EXPECT_EQ(hall, back[0].second);

  // What is said in the room, by either: a raw client hears it as text only.
  Terminal raw(server.Port());
  raw.AnswerProbe();
  Arrive(raw, "gmcp-raw-account", "Rawley");
  // Reads away what Rawley's arrival sends to Gemma, so that the next read holds the message for
  // the speech alone.
  t.ReadFor(200ms);
  raw.Send("say hi there\n");
  std::string rawGot = raw.ReadUntil("You say: ");
  auto heard = GmcpIn(t.ReadUntil("Rawley says: hi there"));
  ASSERT_EQ(std::vector<std::string>{"Comm.Channel.Text"}, Names(heard));
  EXPECT_EQ(
      nlohmann::json(
          {{"channel", "say"}, {"talker", "Rawley"}, {"text", "hi there"}}),
      heard[0].second);
  // The quotes have to survive the trip through JSON: the parsed text must equal the words as
  // typed.
  t.Send("say \"quoted\" words\n");
  auto said = GmcpIn(t.ReadUntil("You say: "));
  ASSERT_EQ(std::vector<std::string>{"Comm.Channel.Text"}, Names(said));
  EXPECT_EQ("\"quoted\" words", said[0].second["text"]);
  EXPECT_EQ("Gemma", said[0].second["talker"]);
  rawGot += raw.ReadUntil("Gemma says: ");
  // A page from afar, and the answer to it.
  raw.Send("page gemma meet me\n");
  // The words come twice: in the GMCP message, then in the text.
  std::string pagedGot = t.ReadUntil("meet me");
  // The first read stops inside the GMCP message, before its closing bytes. The two pieces must be
  // joined before GmcpIn can find a whole frame.
  pagedGot += t.ReadUntil("meet me");
  auto paged = GmcpIn(pagedGot);
  ASSERT_EQ(std::vector<std::string>{"Comm.Channel.Text"}, Names(paged));
  EXPECT_EQ(
      nlohmann::json(
          {{"channel", "page"}, {"talker", "Rawley"}, {"text", "meet me"}}),
      paged[0].second);
  rawGot += raw.ReadUntil("meet me");
  // GMCP frames start with 0xff, so its absence from everything gathered since Rawley spoke shows
  // that he was sent none.
  EXPECT_EQ(std::string::npos, rawGot.find('\xff'))
      << testing::PrintToString(rawGot);
}

TEST(MudOptions, GmcpGoesOutOnlyForThePackagesAskedFor) {
  Server server;
  Terminal t(server.Port());
  AgreeToGmcp(t, R"(["Char.Vitals 1"])");
  t.CreateAccount("gmcp-account-2", "secret-password", "Vita");
  std::string got = t.ReadUntil("You see exits: \033[0mnorth");
  t.Send("n\n");
  got += t.ReadUntil("You see exits: \033[0msouth");
  // The read covers both the arrival and a move, so neither may bring Char.Name or Room.Info, and
  // the vitals may come just once.
  EXPECT_EQ(std::vector<std::string>{"Char.Vitals"}, Names(GmcpIn(got)));
}

}  // namespace
}  // namespace tarnvel::e2e
