/*
 * Feeds request heads with differing proxy fields through ParseRequestHead and ForwardedFor, and
 * compares the address found, in text form, with the one each row expects.
 */
#include "net/forwarded.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::net {
namespace {

TEST(ForwardedFor, TakesTheClientTheNearestProxyNamed) {
  struct Case {
    std::string fields;
    std::string want;  // empty: no address
  } cases[] = {
      {"X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 10.1.1.1, 203.0.113.7\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 203.0.113.7:5555\r\n", "203.0.113.7"},
      {"X-Forwarded-For: 2001:db8::5\r\n", "2001:db8::5"},
      {"Forwarded: for=192.0.2.60;proto=http;by=203.0.113.43\r\n",
       "192.0.2.60"},
      {"Forwarded: for=10.0.0.1, for=\"[2001:db8:cafe::17]:4711\"\r\n",
       "2001:db8:cafe::17"},
      {"Forwarded: proto=https; FOR=198.51.100.17\r\n", "198.51.100.17"},
      // Forwarded wins over X-Forwarded-For.
      {"X-Forwarded-For: 1.1.1.1\r\nForwarded: for=2.2.2.2\r\n", "2.2.2.2"},
      {"Forwarded: for=unknown\r\n", ""},
      {"Forwarded: for=_hidden\r\n", ""},
      {"X-Forwarded-For: not-an-address\r\n", ""},
      {"X-Forwarded-For: [::1\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The fields of a row bring their own line ends, so the last "\r\n" added here is the blank
    // line that ends the head. The row with no fields still gives a complete request.
    auto request = ParseRequestHead("GET /ws HTTP/1.1\r\n" + c.fields + "\r\n");
    ASSERT_TRUE(request.has_value()) << c.fields;
    auto got = ForwardedFor(*request);
    // A missing address becomes "" and so matches the rows that want none.
    EXPECT_EQ(c.want, got ? got->to_string() : "") << c.fields;
  }
}

}  // namespace
}  // namespace tarnvel::net
