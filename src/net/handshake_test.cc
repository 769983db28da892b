/*
 * Checks the opening handshake from both ends: the accept value and 101 response for a known key,
 * and which requests CheckUpgrade takes or refuses. The request tests start from a complete set of
 * upgrade fields and change or add to it, with upgrade parsing the text into a Request, so
 * ParseRequestHead takes part in them too.
 */
#include "net/handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::net {
namespace {

constexpr std::string_view kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";

TEST(AcceptKey, MatchesTheProtocolsOwnExample) {
  EXPECT_EQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", AcceptKey(kRfcKey));
}

TEST(UpgradeResponse, SwitchesProtocolsWithTheAcceptKey) {
  EXPECT_EQ(
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
      "\r\n",
      UpgradeResponse(kRfcKey));
}

// Adds the request line, a Host field and the closing blank line around extra, whose fields must
// each end in "\r\n". If parsing fails, the test is marked failed and an empty Request is
// returned, so the caller can go on without reading a missing value.
Request upgrade(std::string extra, std::string line = "GET /ws HTTP/1.1") {
  auto r =
      ParseRequestHead(line + "\r\nHost: 127.0.0.1:4080\r\n" + extra + "\r\n");
  EXPECT_TRUE(r.has_value());
  return r.value_or(Request{});
}

// Holds no Origin, so it passes under whatever policy is used. Tests of origins append that field.
const std::string kGood =
    "Upgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
    "dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(CheckUpgrade, AcceptsAWellFormedUpgradeFromAnAllowedOrigin) {
  OriginPolicy policy{ListenerOrigins("127.0.0.1", 4080)};
  struct Case {
    std::string name;
    std::string extra;
  };
  // The last row varies the case of the Upgrade value and puts the Connection token second in a
  // list. Both must still match.
  const Case cases[] = {
      {"no origin", kGood},
      {"listener origin", kGood + "Origin: http://127.0.0.1:4080\r\n"},
      {"origin in upper case", kGood + "Origin: HTTP://127.0.0.1:4080\r\n"},
      {"connection list",
       "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n"},
  };
  for (const auto& c : cases) {
    auto key = CheckUpgrade(upgrade(c.extra), policy);
    // The message is evaluated only when the assertion fails, which is when key holds an error to
    // read.
    ASSERT_TRUE(key.has_value()) << c.name << ": " << key.error().ToString();
    EXPECT_EQ(kRfcKey, *key) << c.name;
  }
}

TEST(CheckUpgrade, RefusesWhatIsNotAnAcceptableUpgrade) {
  OriginPolicy policy{ListenerOrigins("127.0.0.1", 4080)};
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
  const std::string up = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  struct Case {
    std::string name;
    Request request;
    int status;
  };
  // Rows depart from a good upgrade in one respect, so the status can be traced to that condition.
  // The origin rows differ from the listener's origin in host, port or scheme, as all three are
  // part of the comparison. An Origin of "null" is a value that is present, unlike a missing
  // field, and so must be found in the list.
  const Case cases[] = {
      {"post", upgrade(kGood, "POST /ws HTTP/1.1"), 400},
      {"http/1.0", upgrade(kGood, "GET /ws HTTP/1.0"), 400},
      {"no upgrade field", upgrade("Connection: Upgrade\r\n" + v13 + key), 400},
      {"upgrade to something else",
       upgrade("Upgrade: h2c\r\nConnection: Upgrade\r\n" + v13 + key), 400},
      {"no connection upgrade",
       upgrade("Upgrade: websocket\r\nConnection: keep-alive\r\n" + v13 + key),
       400},
      {"old version", upgrade(up + "Sec-WebSocket-Version: 8\r\n" + key), 426},
      {"no version", upgrade(up + key), 426},
      {"no key", upgrade(up + v13), 400},
      {"short key",
       upgrade(up + v13 + "Sec-WebSocket-Key: dGhlIHNhbXBsZQ==\r\n"), 400},
      {"key not base64",
       upgrade(up + v13 + "Sec-WebSocket-Key: ***********************==\r\n"),
       400},
      {"other site", upgrade(kGood + "Origin: http://evil.example\r\n"), 403},
      {"other port", upgrade(kGood + "Origin: http://127.0.0.1:4081\r\n"), 403},
      {"https of the same host",
       upgrade(kGood + "Origin: https://127.0.0.1:4080\r\n"), 403},
      {"null origin", upgrade(kGood + "Origin: null\r\n"), 403},
  };
  for (const auto& c : cases) {
    auto r = CheckUpgrade(c.request, policy);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(c.status, r.error().status) << c.name;
  }
}

TEST(CheckUpgrade, OriginsListedInTheSettingsAreAllowedToo) {
  OriginPolicy policy{ListenerOrigins("127.0.0.1", 4080)};
  // Adding this entry admits one exact origin: the same host on port 4081 is still refused below.
  policy.allowed.push_back("http://localhost:4080");
  EXPECT_TRUE(
      CheckUpgrade(upgrade(kGood + "Origin: http://localhost:4080\r\n"), policy)
          .has_value());
  EXPECT_FALSE(
      CheckUpgrade(upgrade(kGood + "Origin: http://localhost:4081\r\n"), policy)
          .has_value());
}

TEST(ListenerOrigins, PutsAnIpv6HostInBrackets) {
  EXPECT_EQ(std::vector<std::string>{"http://[::1]:4080"},
            ListenerOrigins("::1", 4080));
  // The port is written out even when it is 80, the default for http.
  EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1:80"},
            ListenerOrigins("127.0.0.1", 80));
}

}  // namespace
}  // namespace tarnvel::net
