// End-to-end tests of the TLS listener: the same game over TLS beside
// plain TCP, refusals readable inside TLS, and handshakes that fail.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

constexpr std::string_view kServerFull =
    "\033[31m\nServer too busy. Please come back in a short while.\n\n\033[0m";

// A server with a TLS listener on a port of its own, handshakes limited to
// a second.
struct TlsServer {
  explicit TlsServer(ServerOptions o = {}) : tlsPort(FreePort()) {
    o.extra += "TLS.Port: " + std::to_string(tlsPort) +
               "\nTLS.Certificate: " TLS_TESTDATA "/cert.pem" +
               "\nTLS.Key: " TLS_TESTDATA "/key.pem" +
               "\nTLS.HandshakeTimeout: 1s\n";
    server.emplace(o);
    EXPECT_TRUE(server->WaitLog("Accepting TLS connections on: 127.0.0.1:" +
                                std::to_string(tlsPort)))
        << server->Log();
  }
  int tlsPort;
  std::optional<Server> server;
};

TEST(Tls, PlaysTheSameGameAsPlainTcpAndLeavesCleanly) {
  TlsServer s;
  Terminal tls(s.tlsPort, UseTls{});
  Screen st = tls.AnswerProbe(30, 100);
  tls.CreateAccount("tls-account-1", "secret-password", "Tina");
  tls.ReadUntil("You see exits: \033[0mnorth");
  Terminal tcp(s.server->Port());
  tcp.AnswerProbe();
  tcp.CreateAccount("tcp-account-1", "secret-password", "Paul");
  tcp.ReadUntil("You see exits: \033[0mnorth");
  tls.ReadUntil("Paul");
  tls.ReadFor(100ms);

  tls.Send("look\n");
  const std::string look = tls.ReadUntil("You see exits: \033[0mnorth");
  EXPECT_TRUE(look.starts_with(st.Output() +
                               "\033[0m\r\n\033[35m>look\033[0m\r\n"
                               "\033[36m[Test Hall]"))
      << testing::PrintToString(look);
  EXPECT_NE(std::string::npos, look.find("You see Paul here.")) << look;
  tls.Send("say over TLS\n");
  tcp.ReadUntil("Tina says: over TLS");

  tls.Send("quit\n");
  std::string rest = tls.ReadToEOF();
  EXPECT_NE(std::string::npos, rest.find("Bye bye!")) << rest;
  EXPECT_TRUE(rest.ends_with(st.Reset())) << testing::PrintToString(rest);
}

// Telnet negotiation sits above the transport: a window size reported
// inside TLS ends the probe and lays the screen out at that size.
TEST(Tls, WindowSizeNegotiatedInsideTlsEndsTheProbe) {
  TlsServer s;
  Terminal tls(s.tlsPort, UseTls{});
  EXPECT_EQ(Offers() + ProbeText(), tls.ReadUntil("\033[6n"));
  tls.Send(std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0", 12));
  const Screen screen{100, 30};
  const std::string layout = ProbeEnd(screen.height) + screen.Setup();
  // Further negotiation may come first; ReadUntil fails the test when the
  // 100x30 layout does not arrive.
  tls.ReadUntil(layout);
}

TEST(Tls, RefusalIsWrittenInsideTls) {
  ServerOptions o;
  o.maxPlayers = 1;
  TlsServer s(o);
  Terminal tcp(s.server->Port());
  tcp.AnswerProbe();
  tcp.ReadToAccountPrompt();
  Terminal tls(s.tlsPort, UseTls{});
  EXPECT_EQ(kServerFull, tls.ReadToEOF());
}

// A connection that never starts its handshake is cut by the deadline and
// logged with the client's host masked; one that speaks plain text fails
// at once. Neither holds up a TLS player.
TEST(Tls, FailedHandshakesAreLoggedAndCostNothingElse) {
  TlsServer s;
  Terminal silent(s.tlsPort);
  Terminal plain(s.tlsPort);
  plain.Send("look\r\n");
  const std::string local = "127.0.0.1:" + std::to_string(s.tlsPort);
  EXPECT_TRUE(s.server->WaitLog("TLS handshake failed: handshake tls " + local +
                                "->???:" + std::to_string(plain.LocalPort()) +
                                ": not TLS\n"))
      << s.server->Log();
  EXPECT_EQ("This port speaks TLS. Use port " +
                std::to_string(s.server->Port()) + " for plain telnet.\r\n",
            plain.ReadToEOF());

  Terminal player(s.tlsPort, UseTls{});
  player.AnswerProbe();
  player.ReadToAccountPrompt();

  silent.ReadToEOF(10000ms);
  EXPECT_TRUE(s.server->WaitLog("TLS handshake failed: handshake tls " + local +
                                "->???:" + std::to_string(silent.LocalPort()) +
                                ": i/o timeout"))
      << s.server->Log();
  EXPECT_EQ(
      std::string::npos,
      s.server->Log().find("127.0.0.1:" + std::to_string(silent.LocalPort())));
}

TEST(Tls, OffUnlessAPortIsSetAndAnUnusableKeyStopsStartUp) {
  {
    Server plain;
    EXPECT_TRUE(plain.WaitLog("TLS is off (set TLS.Port")) << plain.Log();
  }
  ServerOptions o;
  o.extra = "TLS.Port: " + std::to_string(FreePort()) +
            "\nTLS.Certificate: missing.pem\nTLS.Key: missing-key.pem\n";
  Server broken(o);
  EXPECT_EQ(1, broken.WaitExit(10000ms));
  EXPECT_NE(std::string::npos,
            broken.Log().find("Error setting up TLS listener: certificate " +
                              broken.DataDir() + "/missing.pem: "))
      << broken.Log();
}

}  // namespace
}  // namespace tarnvel::e2e
