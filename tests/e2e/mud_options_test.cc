// End-to-end tests of the telnet options of today's MUD clients: MSSP for
// listing sites, CHARSET, and the settings that switch them off.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

const std::string kDoMssp = "\xff\xfd\x46";
const std::string kDoCharset = "\xff\xfd\x2a";
const std::string kDoGmcp = "\xff\xfd\xc9";
const std::string kSE = "\xff\xf0";

ServerOptions WithConfig(std::string extra) {
  ServerOptions options;
  options.extra = std::move(extra);
  return options;
}

std::string Var(std::string_view name, std::string_view value) {
  return "\x01" + std::string(name) + "\x02" + std::string(value);
}

TEST(MudOptions, ListingSitesReadTheServerByMssp) {
  Server server(
      WithConfig("MSSP.Name: Tarnvel e2e\nMSSP.Contact: ops@example.org\n"
                 "MSSP.Location: Nowhere"));
  Terminal player(server.Port());
  player.AnswerProbe();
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
  EXPECT_NE(std::string::npos, got.find("\x01UPTIME\x02"));
  EXPECT_NE(std::string::npos, got.find("\x01"
                                        "CODEBASE\x02Tarnvel "));
}

TEST(MudOptions, CharsetIsAskedForAsUtf8) {
  Server server;
  Terminal t(server.Port());
  t.ReadUntil("\033[6n");
  t.Send(kDoCharset);
  EXPECT_EQ("\xff\xfa\x2a\x01;UTF-8\xff\xf0", t.ReadUntil(kSE));
  t.Send("\xff\xfa\x2a\x01;UTF-8\xff\xf0");
  EXPECT_EQ("\xff\xfa\x2a\x02UTF-8\xff\xf0", t.ReadUntil(kSE));
}

TEST(MudOptions, SettingsSwitchEachOptionOff) {
  Server server(WithConfig(
      "Telnet.GMCP: false\nTelnet.MSSP: false\nTelnet.CHARSET: false"));
  Terminal t(server.Port());
  // Only the first offers, exactly as before these options.
  EXPECT_EQ(std::string("\xff\xfd\x1f\xff\xfd\x18\xff\xfb\x19") + ProbeText(),
            t.ReadUntil("\033[6n"));
  t.Send(kDoGmcp + kDoMssp + kDoCharset);
  EXPECT_EQ("\xff\xfc\xc9\xff\xfc\x46\xff\xfc\x2a",
            t.ReadUntil("\xff\xfc\x2a"));
}

}  // namespace
}  // namespace tarnvel::e2e
