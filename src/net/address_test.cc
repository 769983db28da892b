/*
 * Pins down the exact text of formatted endpoints and of masked log lines.
 */
#include "net/address.h"

#include <gtest/gtest.h>

namespace tarnvel::net {
namespace {

TEST(MaskAddress, ReplacesEveryOccurrenceOfTheWholeAddress) {
  struct Case {
    std::string line, remote, want;
  };
  // Where both ends share a host, as in the first and fourth cases, only the end whose port
  // matches too is masked. A host without its port stays, and an empty remote changes nothing.
  const Case cases[] = {
      {"read tcp 127.0.0.1:4001->127.0.0.1:50522: i/o timeout",
       "127.0.0.1:50522", "read tcp 127.0.0.1:4001->???:50522: i/o timeout"},
      {"a 10.0.0.1:7 b 10.0.0.1:7", "10.0.0.1:7", "a ???:7 b ???:7"},
      {"host alone 10.0.0.1 stays", "10.0.0.1:7", "host alone 10.0.0.1 stays"},
      {"[::1]:4001->[::1]:5000", "[::1]:5000", "[::1]:4001->???:5000"},
      {"no port here", "", "no port here"},
  };
  for (const auto& c : cases) {
    // The input line is printed on failure, to tell which case broke.
    EXPECT_EQ(c.want, MaskAddress(c.line, c.remote)) << c.line;
  }
}

TEST(FormatEndpoint, PutsAnIpv6HostInBrackets) {
  using asio::ip::make_address;
  using asio::ip::tcp;
  EXPECT_EQ("127.0.0.1:4001",
            FormatEndpoint(tcp::endpoint(make_address("127.0.0.1"), 4001)));
  EXPECT_EQ("[::1]:4001",
            FormatEndpoint(tcp::endpoint(make_address("::1"), 4001)));
}

}  // namespace
}  // namespace tarnvel::net
