/*
 * Checks the endpoint at two levels: MetricsResponse is called directly with request heads, and a
 * real listener is scraped over the loopback interface. In the second test a thread runs the
 * server's io_context while the test body acts as a blocking client with a context of its own.
 */
#include "web/metrics_endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio.hpp>
#include <string>
#include <thread>

#include "metrics/registry.h"

namespace tarnvel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(MetricsResponse, AnswersEachKindOfRequest) {
  metrics::Registry r;
  metrics::Counter c;
  r.Add("c_total", "C.", c);
  struct Case {
    std::string head;
    std::string status;
    // True when the metrics text is expected. The 404, 405 and 400 answers do carry a short
    // message, but not the sample line searched for below.
    bool body;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", false},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", false},
      {"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n",
       false},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", false},
  };
  for (const Case& k : cases) {
    const std::string got = MetricsResponse(k.head, r);
    EXPECT_THAT(got, StartsWith(k.status)) << k.head;
    EXPECT_THAT(got, HasSubstr("Connection: close\r\n")) << k.head;
    EXPECT_EQ(k.body, got.find("c_total 0\n") != std::string::npos) << k.head;
  }
  EXPECT_THAT(MetricsResponse(cases[0].head, r),
              HasSubstr("Content-Type: text/plain; version=0.0.4"));
}

TEST(MetricsEndpoint, ServesAScrapeOverTcp) {
  metrics::Registry r;
  metrics::Counter scrapes;
  scrapes.Add(41);
  r.Add("scrapes_total", "Scrapes.", scrapes);
  asio::io_context io;
  // Port 0 lets the system choose a free port, which Address() then reports.
  auto endpoint = MetricsEndpoint::Start(io, "127.0.0.1", "0", r);
  // This has to come before the thread starts: a failed ASSERT returns from the test, and
  // destroying a thread that is not joined ends the program.
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
  const std::string address = (*endpoint)->Address();
  const auto port = address.substr(address.rfind(':') + 1);
  std::thread server([&] { io.run(); });

  asio::io_context client;
  asio::ip::tcp::socket socket(client);
  socket.connect({asio::ip::make_address("127.0.0.1"),
                  static_cast<unsigned short>(std::stoi(port))});
  asio::write(socket,
              asio::buffer(std::string("GET /metrics HTTP/1.1\r\n\r\n")));
  std::string got;
  std::error_code ec;
  char buf[4096];
  // The server closes the connection after its response, so the end of the stream, reported
  // through ec, ends the loop.
  for (;;) {
    std::size_t n = socket.read_some(asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  (*endpoint)->Close();
  io.stop();
  server.join();
  EXPECT_THAT(got, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(got, HasSubstr("\r\n\r\n# HELP scrapes_total Scrapes.\n"));
  EXPECT_THAT(got, HasSubstr("scrapes_total 41\n"));
}

}  // namespace
}  // namespace tarnvel::web
