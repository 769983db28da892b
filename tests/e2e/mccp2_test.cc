// End-to-end tests of MCCP2, the compressed output of telnet option 86: a
// client that agrees reads, once inflated, exactly what one that does not
// reads, and a client that negotiates nothing reads what it always did.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

const std::string kDoMccp2 = "\xff\xfd\x56";
const std::string kDontMccp2 = "\xff\xfe\x56";
const std::string kWontTtype = "\xff\xfc\x18";
const std::string kWillMccp2 = "\xff\xfb\x56";

ServerOptions WithConfig(std::string extra) {
  ServerOptions options;
  options.extra = std::move(extra);
  return options;
}

// Reads until needle, keeping everything read in all.
struct Transcript {
  Terminal& t;
  std::string all;

  void Until(std::string_view needle) { all += t.ReadUntil(needle); }
  void Type(std::string_view line) { t.Send(std::string(line) + "\n"); }
};

// One session, the same for every client: the probe answered by the
// client's telnet answer (none for a raw client) and a cursor report, a new
// account, a walk and a word to nobody, and QUIT. Returns everything the client
// read.
std::string PlayScript(Terminal& t, std::string_view answer) {
  Transcript s{t, ""};
  s.Until("\033[6n");
  t.Send(std::string(answer) + "\033[25;80R");
  s.Until(kAccountPromptFolded);
  s.Type("");
  s.Until("Enter text to use for your new account ID");
  s.Type("zip-account");
  s.Until("Enter a password to use for your account ID");
  s.Type("secret-password");
  s.Until("Enter your password again to confirm");
  s.Type("secret-password");
  s.Until("Enter a name for your character");
  s.Type("Zippy");
  s.Until("to be male or female?");
  s.Type("f");
  s.Until("You see exits: \033[0mnorth");
  s.Type("look");
  s.Until("You see exits: \033[0mnorth");
  s.Type("north");
  s.Until("You see exits: \033[0msouth");
  s.Type("say the garden is quiet");
  s.Until("Talking to yourself again?");
  s.Type("south");
  s.Until("You see exits: \033[0mnorth");
  s.Type("quit");
  s.all += t.ReadToEOF();
  return s.all;
}

TEST(Mccp2, InflatedOutputIsExactlyWhatAClientThatRefusedReads) {
  Server refusing;
  Terminal plain(refusing.Port());
  const std::string want = PlayScript(plain, kDontMccp2 + kWontTtype);

  Server agreeing;
  Terminal zipped(agreeing.Port());
  zipped.InflateMccp2();
  const std::string got = PlayScript(zipped, kDoMccp2 + kWontTtype);
  EXPECT_EQ(want, got);
  ASSERT_EQ(1, zipped.Mccp2()->Starts());
  EXPECT_EQ(1, zipped.Mccp2()->Ends()) << "the stream ends whole at QUIT";
  EXPECT_LT(zipped.WireBytes(), plain.WireBytes());
  EXPECT_NE(std::string::npos, want.find("Bye bye!"));
}

TEST(Mccp2, ARawClientReadsWhatItDidBeforeTheOfferBesidesTheOffer) {
  Server off(WithConfig("Telnet.MCCP2: false"));
  Terminal before(off.Port());
  std::string want = PlayScript(before, "");

  Server on;
  Terminal raw(on.Port());
  std::string got = PlayScript(raw, "");
  const auto offer = got.find(kWillMccp2);
  ASSERT_NE(std::string::npos, offer);
  EXPECT_EQ(Offers(), got.substr(0, offer + kWillMccp2.size()));
  got.erase(offer, kWillMccp2.size());
  EXPECT_EQ(want, got);
  EXPECT_EQ(std::string::npos, want.find(kWillMccp2));
}

TEST(Mccp2, TheStreamEndsWholeWhenTheServerShutsDown) {
  Server server;
  Terminal t(server.Port());
  t.InflateMccp2();
  t.ReadUntil("\033[6n");
  t.Send(kDoMccp2 + kWontTtype + "\033[25;80R");
  Arrive(t, "zip-account-2", "Zelda");
  ASSERT_EQ(1, t.Mccp2()->Starts());
  EXPECT_TRUE(t.Mccp2()->Inflating());
  server.Signal(SIGTERM);
  const std::string rest = t.ReadToEOF(10000ms);
  EXPECT_NE(std::string::npos, rest.find("Bye bye!")) << rest;
  EXPECT_EQ(1, t.Mccp2()->Ends());
}

}  // namespace
}  // namespace tarnvel::e2e
