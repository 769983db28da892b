/*
 * Checks Site's loading and its responses against a small folder of fixture files, with the clock
 * fixed so that the Date field can be compared exactly. The fixture loads the site before each
 * test, and Get sends a request through the real head parser into Respond, so parsing and lookup
 * are tested together. HttpDate is tested by itself, without the fixture.
 */
#include "web/site.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::web {
namespace {

// 2021-06-01 18:04:05 UTC.
constexpr std::time_t kNow = 1622570645;

// The fixture site has every file but the fit add-on.
class SiteTest : public testing::Test {
 protected:
  void SetUp() override { site_ = Site::Load(TESTDATA_DIR "/site", missing_); }

  // Each line in extra must end in CR LF, because the final CR LF appended here is the blank line
  // that ends the head.
  std::string Get(std::string_view path, std::string_view method = "GET",
                  std::string_view extra = "") {
    auto r = net::ParseRequestHead(
        std::string(method) + " " + std::string(path) +
        " HTTP/1.1\r\nHost: a\r\n" + std::string(extra) + "\r\n");
    EXPECT_TRUE(r.has_value());
    return site_.Respond(*r, kNow);
  }

  // Both are new for each test, as gtest builds a fixture object per test; missing_ therefore
  // never gathers names from an earlier load.
  Site site_;
  std::vector<std::string> missing_;
};

TEST_F(SiteTest, NamesTheFilesItCouldNotRead) {
  ASSERT_EQ(1u, missing_.size());
  // Only the end is compared, since the path starts with the test data folder, which depends on
  // the build.
  EXPECT_TRUE(
      missing_[0].ends_with("node_modules/@xterm/addon-fit/lib/addon-fit.js"))
      << missing_[0];
}

TEST_F(SiteTest, ServesEachFileWithItsTypeAndCaching) {
  struct Case {
    std::string path;
    std::string type;
    std::string cache;
    std::string body;
  };
  // The query in "/?reconnect=1" must not take part in the lookup, and the .ico path must give the
  // SVG picture with the SVG type.
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "no-cache",
       "<!doctype html><title>t</title>\n"},
      {"/?reconnect=1", "text/html; charset=utf-8", "no-cache",
       "<!doctype html><title>t</title>\n"},
      {"/tarnvel.js", "text/javascript; charset=utf-8", "no-cache",
       "console.log(1);\n"},
      {"/xterm.js", "text/javascript; charset=utf-8", "public, max-age=3600",
       "var Terminal;\n"},
      {"/xterm.css", "text/css; charset=utf-8", "public, max-age=3600",
       ".xterm{}\n"},
      {"/favicon.svg", "image/svg+xml", "no-cache",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"},
      {"/favicon.ico", "image/svg+xml", "no-cache",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string r = Get(c.path);
    EXPECT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << r;
    // The CR LF on both sides makes the search match a whole header line, not part of a longer
    // value.
    EXPECT_NE(std::string::npos,
              r.find("\r\nContent-Type: " + c.type + "\r\n"));
    EXPECT_NE(std::string::npos,
              r.find("\r\nCache-Control: " + c.cache + "\r\n"));
    EXPECT_NE(std::string::npos,
              r.find("\r\nContent-Length: " + std::to_string(c.body.size()) +
                     "\r\n"));
    EXPECT_NE(std::string::npos,
              r.find("\r\nDate: Tue, 01 Jun 2021 18:04:05 GMT\r\n"));
    EXPECT_NE(std::string::npos, r.find("\r\nConnection: close\r\n"));
    // Directly after the blank line comes the body and nothing more, so it also agrees with the
    // length checked above.
    EXPECT_TRUE(r.ends_with("\r\n\r\n" + c.body)) << r;
  }
}

// The instants cover the epoch, the second before it, a leap day, the first second past a signed
// 32-bit time (2147483648) and the last with a four-digit year.
TEST(HttpDate, IsTheInstantInGmt) {
  const struct {
    std::time_t t;
    std::string want;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {1622570645, "Tue, 01 Jun 2021 18:04:05 GMT"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
      {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, HttpDate(c.t)) << c.t;
}

TEST_F(SiteTest, HeadSendsTheFieldsWithoutTheBody) {
  std::string r = Get("/tarnvel.js", "HEAD");
  EXPECT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << r;
  // The length is that of the body a GET would send: "console.log(1);" has 15 characters, and the
  // newline makes 16.
  EXPECT_NE(std::string::npos, r.find("\r\nContent-Length: 16\r\n"));
  EXPECT_TRUE(r.ends_with("\r\n\r\n")) << r;
}

TEST_F(SiteTest, RevalidationWithTheETagGetsNotModified) {
  const Asset* a = site_.Find("/tarnvel.js");
  ASSERT_NE(nullptr, a);
  // The matching tag stands second, after a comma and a space, so the list must be split and
  // trimmed for it to be found.
  std::string r =
      Get("/tarnvel.js", "GET", "If-None-Match: \"x\", " + a->etag + "\r\n");
  EXPECT_TRUE(r.starts_with("HTTP/1.1 304 Not Modified\r\n")) << r;
  EXPECT_TRUE(r.ends_with("\r\n\r\n"));
  // The script's text must be absent, as a 304 has no body.
  EXPECT_EQ(std::string::npos, r.find("console"));
  std::string stale = Get("/tarnvel.js", "GET", "If-None-Match: \"other\"\r\n");
  EXPECT_TRUE(stale.starts_with("HTTP/1.1 200 OK\r\n")) << stale;
}

TEST_F(SiteTest, AnythingElseIsNotFoundOrNotAllowed) {
  struct Case {
    std::string method;
    std::string path;
    std::string status;
  };
  // Lookup is by exact path, so file names, dot segments and a trailing slash find nothing. The
  // add-on's path is in the route table, but its file is absent from the fixture. The last two
  // paths do exist, which shows that the method alone refuses them.
  const Case cases[] = {
      {"GET", "/index.html", "404 Not Found"},
      {"GET", "/addon-fit.js", "404 Not Found"},
      {"GET", "/../config.trj", "404 Not Found"},
      {"GET", "/node_modules/@xterm/xterm/lib/xterm.js", "404 Not Found"},
      {"GET", "/tarnvel.js/", "404 Not Found"},
      {"POST", "/", "405 Method Not Allowed"},
      {"DELETE", "/tarnvel.js", "405 Method Not Allowed"},
  };
  for (const auto& c : cases) {
    std::string r = Get(c.path, c.method);
    EXPECT_TRUE(r.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.path << r;
    EXPECT_NE(std::string::npos, r.find("\r\nConnection: close\r\n"));
  }
  EXPECT_NE(std::string::npos,
            Get("/", "POST").find("\r\nAllow: GET, HEAD\r\n"));
}

}  // namespace
}  // namespace tarnvel::web
