/*
 * Tests the header parser on strings in memory, the socket reader over a loopback connection, and
 * address sets on literal addresses. The binary headers come from v2, which puts signature,
 * version, family and length before a body, and they feed both the parser and the reader tests.
 * For the reader, readFrom returns the parsed header together with whatever was left in the
 * stream, so a single byte read too many shows up as a missing one.
 */
#include "net/proxy_header.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <string>

namespace tarnvel::net {
namespace {

// The length is given because the signature holds a NUL as its fifth byte, where construction from
// a plain C string would stop.
const std::string kSig("\r\n\r\n\0\r\nQUIT\n", 12);

// A v2 header: signature, version/command, family/transport, then body.
std::string v2(unsigned char verCmd, unsigned char fam,
               const std::string& body) {
  std::string h = kSig;
  h += static_cast<char>(verCmd);
  h += static_cast<char>(fam);
  // The body's length goes in high byte first: the 12 bytes of v4Body give 00 0c, a body of 600
  // bytes gives 02 58.
  h += static_cast<char>(body.size() >> 8);
  h += static_cast<char>(body.size() & 0xFF);
  return h + body;
}

// Both addresses come first, then both ports, high byte first: c3 50 is 50000 and 0f a1 is 4001.
// The explicit 12 keeps the zero bytes inside the addresses.
std::string v4Body() {
  // 127.0.0.2:50000 -> 127.0.0.1:4001
  return std::string("\x7f\x00\x00\x02\x7f\x00\x00\x01\xc3\x50\x0f\xa1", 12);
}

TEST(ParseProxyHeader, AcceptsEachKindOfHeader) {
  struct Case {
    std::string data;
    // Counts the header alone: 43 for the first case, without the "hello" behind it. In v2 it is
    // 16 plus the body, extensions included, so 16 + 12 + 7 gives 35.
    std::size_t length;
    std::string address;  // empty: the proxy's own connection
    unsigned port;
  } cases[] = {
      {"PROXY TCP4 127.0.0.2 127.0.0.1 50000 4001\r\nhello", 43, "127.0.0.2",
       50000},
      {"PROXY TCP6 ::2 ::1 7 4001\r\n", 27, "::2", 7},
      {"PROXY UNKNOWN\r\n", 15, "", 0},
      {"PROXY UNKNOWN ffff::1 ::1 1 2\r\n", 31, "", 0},
      {v2(0x21, 0x11, v4Body()) + "more", 28, "127.0.0.2", 50000},
      {v2(0x21, 0x11,
          v4Body() + std::string("\x03\x00\x04"
                                 "abcd",
                                 7)),
       35, "127.0.0.2", 50000},
      {v2(0x21, 0x21,
          std::string(15, '\0') + "\x05" + std::string(16, '\0') +
              std::string("\x12\x34\x00\x01", 4)),
       52, "::5", 0x1234},
      {v2(0x20, 0x00, ""), 16, "", 0},        // LOCAL
      {v2(0x20, 0x11, v4Body()), 28, "", 0},  // LOCAL with addresses
      {v2(0x21, 0x00, ""), 16, "", 0},        // PROXY, UNSPEC
  };
  for (const Case& c : cases) {
    auto h = ParseProxyHeader(c.data);
    // Stops the test on failure, since the checks below dereference h.
    ASSERT_TRUE(h.has_value())
        << testing::PrintToString(c.data) << ": " << h.error().reason;
    EXPECT_EQ(c.length, h->length) << testing::PrintToString(c.data);
    // A missing address is compared as an empty string, which is how the cases spell a connection
    // of the proxy's own.
    EXPECT_EQ(c.address, h->address ? h->address->to_string() : "")
        << testing::PrintToString(c.data);
    EXPECT_EQ(c.port, h->port) << testing::PrintToString(c.data);
  }
}

TEST(ParseProxyHeader, EveryPrefixOfAHeaderAsksForMore) {
  for (const std::string& whole :
       {std::string("PROXY TCP4 127.0.0.2 127.0.0.1 50000 4001\r\n"),
        v2(0x21, 0x11, v4Body())}) {
    // Runs from no bytes at all to one short of the whole. The longest v1 prefix ends in a bare
    // CR, which must not pass for a line end; the v2 prefixes of 16 to 27 bytes have a full fixed
    // part and lack some of the body.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      auto h = ParseProxyHeader(whole.substr(0, n));
      ASSERT_FALSE(h.has_value()) << n;
      EXPECT_TRUE(h.error().incomplete) << n << ": " << h.error().reason;
    }
  }
}

// Each entry must fail with incomplete unset, because a caller told to read more would go on
// waiting for input that cannot become a header. Two entries fail on size: 126 bytes without a
// line end exceed the 107 of a v1 line, and a 600-byte body makes 616 bytes, above
// kMaxProxyHeader.
TEST(ParseProxyHeader, RefusesWhatIsNoHeader) {
  for (const std::string& bad : {
           std::string("look\r\n"),
           std::string("\xff\xfd\x1f"),  // a telnet client speaking first
           std::string("\x16\x03\x01\x02\x00", 5),  // a TLS hello
           std::string("PROXY TCP4 127.0.0.2 127.0.0.1 50000\r\n"),
           std::string("PROXY TCP4 ::2 127.0.0.1 1 2\r\n"),
           std::string("PROXY TCP4 127.0.0.2 127.0.0.1 70000 1\r\n"),
           std::string("PROXY TCP4 banana 127.0.0.1 1 2\r\n"),
           std::string("PROXY TCP5 127.0.0.2 127.0.0.1 1 2\r\n"),
           std::string("PROXY ") + std::string(120, 'x'),
           v2(0x11, 0x11, v4Body()),    // version 1 in the v2 form
           v2(0x22, 0x11, v4Body()),    // command 2
           v2(0x21, 0x11, "\x7f\x00"),  // addresses cut short
           v2(0x21, 0x11, std::string(600, '\0')),
       }) {
    auto h = ParseProxyHeader(bad);
    ASSERT_FALSE(h.has_value()) << testing::PrintToString(bad);
    EXPECT_FALSE(h.error().incomplete) << testing::PrintToString(bad);
  }
}

TEST(AddressSet, MatchesAddressesAndNetworks) {
  auto set = AddressSet::Parse("127.0.0.1, 10.0.0.0/8  fd00::/8");
  ASSERT_TRUE(set.has_value());
  struct Case {
    const char* address;
    bool in;
  } cases[] = {
      {"127.0.0.1", true},        {"127.0.0.2", false}, {"10.200.3.4", true},
      {"11.0.0.1", false},        {"fd12::1", true},    {"fe80::1", false},
      {"::ffff:127.0.0.1", true}, {"::1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in, set->Contains(asio::ip::make_address(c.address)))
        << c.address;
  }
  // Empty text is a valid set without networks, not a parse error.
  EXPECT_TRUE(AddressSet::Parse("")->Empty());
  // A prefix of 0 leaves no bits to compare, so the network takes in every IPv4 address.
  EXPECT_TRUE(AddressSet::Parse("0.0.0.0/0")
                  ->Contains(asio::ip::make_address("8.8.8.8")));
  // The prefixes 33 and 129 are one past the width of their address family; the others are a host
  // name and a slash with no number. The error must be the entry itself, word for word.
  for (const char* bad :
       {"127.0.0.1/33", "proxy.example", "10.0.0.0/", "::1/129"}) {
    auto parsed = AddressSet::Parse(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(bad, parsed.error());
  }
}

// Sends what to a fresh connection and reads its header with
// ReadProxyHeader; returns the result and the bytes left after it.
struct ReadResult {
  std::expected<ProxyHeader, ProxyError> header;
  std::string after;
};
ReadResult readFrom(const std::string& what,
                    std::chrono::milliseconds patience) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io,
                                   {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io), server(io);
  // One thread can connect and then accept, as the kernel finishes the handshake for a listening
  // socket before accept is called.
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);
  asio::write(client, asio::buffer(what));
  // The result needs some header value to start with; this empty error is replaced once the read
  // completes.
  ReadResult result{std::unexpected(ProxyError{}), {}};
  // The lambda captures locals by reference, which holds because io.run() below returns only when
  // the coroutine has finished.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The client keeps its sending side open until this returns, so a header cut short meets
        // the deadline instead of an end of stream. Only then is it shut down, which lets the loop
        // below finish.
        result.header = co_await ReadProxyHeader(
            server, std::chrono::steady_clock::now() + patience);
        // What follows the header is still in the socket.
        client.shutdown(asio::ip::tcp::socket::shutdown_send);
        std::error_code ec;
        char buf[256];
        for (;;) {
          std::size_t n = co_await server.async_read_some(
              asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
          // Reached with end of stream once the leftover bytes are drained.
          if (ec) break;
          result.after.append(buf, n);
        }
      },
      asio::detached);
  io.run();
  return result;
}

TEST(ReadProxyHeader, TakesTheHeaderAndNotAByteMore) {
  for (const std::string& header :
       {std::string("PROXY TCP4 127.0.0.3 127.0.0.1 40000 4001\r\n"),
        std::string("PROXY UNKNOWN\r\n"), v2(0x21, 0x11, v4Body()),
        v2(0x20, 0x00, "")}) {
    // Sent in the same write as the header, so these bytes can already be waiting while the header
    // is read.
    const std::string telnet("\xff\xfb\x1f", 3);
    auto got = readFrom(header + telnet, std::chrono::seconds(10));
    ASSERT_TRUE(got.header.has_value())
        << testing::PrintToString(header) << ": " << got.header.error().reason;
    EXPECT_EQ(header.size(), got.header->length);
    EXPECT_EQ(telnet, got.after) << testing::PrintToString(header);
  }
}

TEST(ReadProxyHeader, FailsOnGarbageAndOnSilence) {
  auto garbage = readFrom("look around\r\n", std::chrono::seconds(10));
  ASSERT_FALSE(garbage.header.has_value());
  EXPECT_EQ("no PROXY header", garbage.header.error().reason);
  // A correct beginning of a v1 line with nothing after it: neither an error nor a full header, so
  // only the 50 ms deadline can end the read.
  auto silent = readFrom("PROXY TCP4", std::chrono::milliseconds(50));
  ASSERT_FALSE(silent.header.has_value());
  EXPECT_EQ("timeout", silent.header.error().reason);
}

}  // namespace
}  // namespace tarnvel::net
