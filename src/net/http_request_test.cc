/*
 * Checks the request head parser on literal strings, with no socket involved. Tables of cases
 * cover where a head ends and which status each kind of bad head gets, while two further tests
 * read good heads field by field, one with CR LF and a query, the other HTTP/1.0 with bare LF.
 */
#include "net/http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::net {
namespace {

TEST(HeadLength, FindsTheBlankLineWithEitherLineEnd) {
  struct Case {
    std::string in;
    std::optional<std::size_t> want;
  };
  // With CR LF the lines take 16, 9 and 2 bytes, 27 in all; with bare LF 15, 8 and 1, so 24. Bytes
  // after the head must not change the result, and a lone final CR is not yet a blank line.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 27},
      {"GET / HTTP/1.1\nHost: a\n\n", 24},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nextra", 27},
      {"GET / HTTP/1.1\r\nHost: a\r\n", std::nullopt},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, HeadLength(c.in)) << testing::PrintToString(c.in);
  }
}

TEST(ParseRequestHead, ReadsRequestLineAndFields) {
  auto r = ParseRequestHead(
      "GET /tarnvel.js?v=2 HTTP/1.1\r\n"
      "Host: 127.0.0.1:4080\r\n"
      "Connection:  keep-alive, Upgrade \r\n"
      "X-Empty:\r\n"
      "\r\n");
  ASSERT_TRUE(r.has_value()) << r.error().ToString();
  EXPECT_EQ("GET", r->method);
  EXPECT_EQ("/tarnvel.js", r->path);
  EXPECT_EQ(11, r->version);
  EXPECT_EQ("127.0.0.1:4080", r->Header("host"));
  EXPECT_EQ("keep-alive, Upgrade", r->Header("connection"));
  // A field without a value is present and empty, unlike the missing origin below.
  EXPECT_EQ("", r->Header("x-empty"));
  EXPECT_FALSE(r->Header("origin").has_value());
  EXPECT_TRUE(r->HeaderHasToken("connection", "upgrade"));
  EXPECT_TRUE(r->HeaderHasToken("connection", "KEEP-ALIVE"));
  EXPECT_FALSE(r->HeaderHasToken("connection", "close"));
}

TEST(ParseRequestHead, RefusesMalformedOrOversizedHeads) {
  std::string manyFields = "GET / HTTP/1.1\r\n";
  // Runs from 0 to 64, so 65 fields, one over the limit. They come to about 600 bytes, so it is
  // the count that is refused and not the size.
  for (int i = 0; i <= 64; ++i)
    manyFields += "X-" + std::to_string(i) + ": y\r\n";
  manyFields += "\r\n";
  // The value alone exceeds the 8192 bytes of kMaxHeadBytes, so this head is refused before its
  // request line is read.
  std::string huge =
      "GET / HTTP/1.1\r\nX: " + std::string(8200, 'a') + "\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"no version", "GET /\r\n\r\n", 400},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"trailing word", "GET / HTTP/1.1 x\r\n\r\n", 400},
      {"absolute target", "GET http://a/ HTTP/1.1\r\n\r\n", 400},
      {"control in target", "GET /\x01 HTTP/1.1\r\n\r\n", 400},
      {"method not a token", "G(T / HTTP/1.1\r\n\r\n", 400},
      {"not http", "GET / FTP/1.0\r\n\r\n", 400},
      {"http/2", "GET / HTTP/2.0\r\n\r\n", 505},
      {"field without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"folded field", "GET / HTTP/1.1\r\nX: a\r\n  b\r\n\r\n", 400},
      {"control in value", "GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", 400},
      {"unterminated", "GET / HTTP/1.1\r\nX: a\r\n", 400},
      {"bytes after head", "GET / HTTP/1.1\r\n\r\nmore", 400},
      {"too many fields", manyFields, 431},
      {"too large", huge, 431},
  };
  for (const auto& c : cases) {
    auto r = ParseRequestHead(c.head);
    // Has to be an ASSERT: error() below may not be called on a result that holds a Request.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(c.status, r.error().status) << c.name;
    EXPECT_FALSE(r.error().ToString().empty()) << c.name;
  }
}

TEST(ParseRequestHead, AcceptsHttp10AndBareLineFeeds) {
  auto r = ParseRequestHead("HEAD / HTTP/1.0\nHost: a\n\n");
  ASSERT_TRUE(r.has_value()) << r.error().ToString();
  EXPECT_EQ(10, r->version);
  EXPECT_EQ("HEAD", r->method);
  EXPECT_EQ("a", r->Header("host"));
}

}  // namespace
}  // namespace tarnvel::net
