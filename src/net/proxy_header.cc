/*
 * Reads the PROXY protocol header, text v1 or binary v2, that a proxy puts before a connection's
 * own bytes, and matches addresses against a list of networks. ReadProxyHeader collects bytes from
 * the socket and after each read passes all of them to ParseProxyHeader, which picks the version
 * by the first bytes. An error marked incomplete means read more; any other is final. AddressSet
 * stands apart from this: Parse builds the list from text and Contains searches it.
 */
#include "net/proxy_header.h"

#include <algorithm>
#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <cstring>

#include "net/watchdog.h"

namespace tarnvel::net {
namespace {

constexpr std::string_view kV1Prefix = "PROXY ";
constexpr std::size_t kV1Max = 107;
// The length is spelled out because the signature contains a NUL, at which a plain literal would
// be cut to four bytes.
constexpr std::string_view kV2Signature("\r\n\r\n\0\r\nQUIT\n", 12);
// The 12 signature bytes, one for version and command, one for family and transport, and two for
// the length of what follows.
constexpr std::size_t kV2Fixed = 16;

std::unexpected<ProxyError> incomplete() {
  return std::unexpected(ProxyError{true, "incomplete"});
}
std::unexpected<ProxyError> invalid(std::string reason) {
  return std::unexpected(ProxyError{false, std::move(reason)});
}

// Whether data so far agrees with the start of prefix.
bool agrees(std::string_view data, std::string_view prefix) {
  // Compares only as far as both reach, so a lone "P" still agrees with "PROXY " and the reader
  // waits for more.
  const std::size_t n = std::min(data.size(), prefix.size());
  return data.substr(0, n) == prefix.substr(0, n);
}

// Splits at every single space and keeps empty words, so a doubled or trailing space changes the
// count and fails the five-word test in parseV1. An empty line gives one empty word.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t sp = std::min(line.find(' ', at), line.size());
    out.push_back(line.substr(at, sp - at));
    at = sp + 1;
  }
  return out;
}

std::optional<std::uint16_t> portOf(std::string_view s) {
  unsigned v = 0;
  // Five digits cannot overflow v, though they can exceed 65535, which is tested below. "0"
  // passes, "080" does not.
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return {};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size() || v > 65535) return {};
  return static_cast<std::uint16_t>(v);
}

std::expected<ProxyHeader, ProxyError> parseV1(std::string_view data) {
  const std::size_t crlf = data.find("\r\n");
  if (crlf == std::string_view::npos) {
    // With 107 bytes and still no CR LF, no line within the limit can follow, so waiting longer is
    // pointless.
    if (data.size() >= kV1Max) return invalid("v1 line without CR LF");
    return incomplete();
  }
  if (crlf + 2 > kV1Max) return invalid("v1 line too long");
  const auto w = words(data.substr(kV1Prefix.size(), crlf - kV1Prefix.size()));
  // The header's length counts its CR LF: "PROXY UNKNOWN" has the CR at 13 and gives 15.
  ProxyHeader h{crlf + 2, std::nullopt, 0};
  // Whatever follows UNKNOWN is ignored. The address stays unset, which leaves the caller with the
  // proxy's own.
  if (!w.empty() && w[0] == "UNKNOWN") return h;
  if (w.size() != 5 || (w[0] != "TCP4" && w[0] != "TCP6")) {
    return invalid("malformed v1 line");
  }
  std::error_code ec;
  auto src = asio::ip::make_address(std::string(w[1]), ec);
  if (ec) return invalid("v1 source address");
  auto dst = asio::ip::make_address(std::string(w[2]), ec);
  if (ec) return invalid("v1 destination address");
  const bool v4 = w[0] == "TCP4";
  // make_address accepts either family, so both addresses are held against the one the line
  // announced.
  if (src.is_v4() != v4 || dst.is_v4() != v4) return invalid("v1 family");
  auto sport = portOf(w[3]);
  // The destination is checked for form only; just the source is returned.
  if (!sport || !portOf(w[4])) return invalid("v1 port");
  h.address = src;
  h.port = *sport;
  return h;
}

std::expected<ProxyHeader, ProxyError> parseV2(std::string_view data) {
  if (data.size() < kV2Fixed) return incomplete();
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(data[i]);
  };
  if ((byte(12) >> 4) != 2) return invalid("v2 version");
  const unsigned command = byte(12) & 0x0F;
  if (command > 1) return invalid("v2 command");
  // The length is big-endian and excludes the fixed part: bytes 0 and 12 give 16 + 12 = 28.
  const std::size_t length = kV2Fixed + (std::size_t{byte(14)} << 8 | byte(15));
  // Comes before the incomplete test, so that ReadProxyHeader is never told to wait for, or make
  // room for, more than kMaxProxyHeader.
  if (length > kMaxProxyHeader) return invalid("v2 header too long");
  if (data.size() < length) return incomplete();
  ProxyHeader h{length, std::nullopt, 0};
  // LOCAL: the proxy's own connection; the addresses, if any, are ignored.
  if (command == 0) return h;
  const unsigned family = byte(13) >> 4;
  const unsigned transport = byte(13) & 0x0F;
  // UNSPEC or a non-stream transport: keep the proxy's address.
  if (family == 0 || transport != 1) return h;
  // Two addresses and two 2-byte ports: 4 + 4 + 2 + 2 = 12 for IPv4, 16 + 16 + 2 + 2 = 36 for
  // IPv6.
  const std::size_t need = family == 1 ? 12 : family == 2 ? 36 : 0;
  if (need == 0) return h;  // AF_UNIX: no address to count by
  // Keeps the copies below inside the header. More than need is fine: the extra bytes are counted
  // in the length and skipped.
  if (length - kV2Fixed < need) return invalid("v2 addresses too short");
  const char* at = data.data() + kV2Fixed;
  if (family == 1) {
    asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), at, 4);
    h.address = asio::ip::address_v4(b);
    // The source port follows both addresses, high byte first: 31 and 144 make 31 * 256 + 144 =
    // 8080.
    h.port = static_cast<std::uint16_t>(byte(kV2Fixed + 8) << 8 |
                                        byte(kV2Fixed + 9));
  } else {
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), at, 16);
    h.address = asio::ip::address_v6(b);
    h.port = static_cast<std::uint16_t>(byte(kV2Fixed + 32) << 8 |
                                        byte(kV2Fixed + 33));
  }
  return h;
}

// Turns an IPv4 address in its IPv6-mapped form, as a dual-stack socket reports it, back into
// plain IPv4. Parse and Contains both do this; otherwise the family test in Contains would keep
// such a client from matching an IPv4 entry.
asio::ip::address unmapped(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  }
  return a;
}

// Whether the first prefix bits of a and b agree.
template <typename Bytes>
bool samePrefix(const Bytes& a, const Bytes& b, int prefix) {
  // A prefix of 20 compares two bytes whole and the third under mask 0xF0. A prefix of 0 compares
  // nothing and matches every address of the family. The prefix must not exceed the bits in Bytes,
  // which Parse ensures.
  for (std::size_t i = 0; prefix > 0; ++i, prefix -= 8) {
    const unsigned mask = prefix >= 8 ? 0xFF : (0xFF << (8 - prefix)) & 0xFF;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// Appends exactly n bytes of socket to got, by deadline.
asio::awaitable<std::optional<ProxyError>> readExactly(
    asio::ip::tcp::socket& socket, Watchdog& watchdog,
    std::chrono::steady_clock::time_point deadline, std::string& got,
    std::size_t n) {
  const std::size_t old = got.size();
  got.resize(old + n);
  auto [ec, read] = co_await asio::async_read(
      socket, asio::buffer(got.data() + old, n),
      asio::bind_cancellation_slot(
          watchdog.Start(Watchdog::kRead, deadline),
          asio::experimental::as_tuple(asio::use_awaitable)));
  const bool expired = watchdog.Finish(Watchdog::kRead);
  // Drops the room that was not filled, so got holds only bytes received, even after a failed
  // read.
  got.resize(old + read);
  // The deadline matters only if the read failed: one that completed just as time ran out still
  // counts.
  if (ec && expired) co_return ProxyError{false, "timeout"};
  if (ec) co_return ProxyError{false, ec.message()};
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<ProxyHeader, ProxyError>> ReadProxyHeader(
    asio::ip::tcp::socket& socket,
    std::chrono::steady_clock::time_point deadline) {
  Watchdog watchdog(socket.get_executor());
  std::string got;
  // The total that got should reach, not the number of bytes to add. It is raised above got.size()
  // before each further round, so every read asks for at least one byte.
  std::size_t want = 1;
  for (;;) {
    if (auto e = co_await readExactly(socket, watchdog, deadline, got,
                                      want - got.size())) {
      co_return std::unexpected(*e);
    }
    auto h = ParseProxyHeader(got);
    if (h || !h.error().incomplete) co_return h;
    // Once a v2 header has said its length the rest comes in one read;
    // until then, and for a v1 line, a byte at a time: a header is short and
    // usually buffered whole, and reading no further than it ends leaves
    // what follows to the connection.
    if (got.size() >= kV2Fixed && got.starts_with(kV2Signature)) {
      // parseV2 has just found got shorter than this length and the length within kMaxProxyHeader,
      // so the difference is positive and bounded.
      want = kV2Fixed + (std::size_t{static_cast<unsigned char>(got[14])} << 8 |
                         static_cast<unsigned char>(got[15]));
    } else {
      want = got.size() + 1;
    }
  }
}

// The two prefixes differ in their first byte, so data that is not empty can agree with one at
// most. The version parsers are entered only once their prefix is complete, and parseV1 counts on
// that when it cuts it off.
std::expected<ProxyHeader, ProxyError> ParseProxyHeader(std::string_view data) {
  if (data.empty()) return incomplete();
  if (agrees(data, kV2Signature)) {
    return data.size() < kV2Signature.size() ? incomplete() : parseV2(data);
  }
  if (agrees(data, kV1Prefix)) {
    return data.size() < kV1Prefix.size() ? incomplete() : parseV1(data);
  }
  return invalid("no PROXY header");
}

// Entries are separated by any run of spaces, tabs and commas, and blank text gives an empty set.
// The first bad entry ends the parse and is itself the error text.
std::expected<AddressSet, std::string> AddressSet::Parse(
    std::string_view text) {
  AddressSet set;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t,", at);
    if (start == std::string_view::npos) break;
    const std::size_t end =
        std::min(text.find_first_of(" \t,", start), text.size());
    const std::string_view entry = text.substr(start, end - start);
    at = end;
    const std::size_t slash = entry.find('/');
    std::error_code ec;
    auto base = asio::ip::make_address(std::string(entry.substr(0, slash)), ec);
    if (ec) return std::unexpected(std::string(entry));
    base = unmapped(base);
    const int bits = base.is_v4() ? 32 : 128;
    // An entry without a slash keeps the full width and so matches a single address.
    int prefix = bits;
    if (slash != std::string_view::npos) {
      const std::string_view p = entry.substr(slash + 1);
      auto [ptr, perr] = std::from_chars(p.data(), p.data() + p.size(), prefix);
      if (p.empty() || perr != std::errc{} || ptr != p.data() + p.size() ||
          prefix < 0 || prefix > bits) {
        return std::unexpected(std::string(entry));
      }
    }
    // Bits of base beyond the prefix may stay set, since samePrefix masks both sides.
    set.nets_.push_back(Net{base, prefix});
  }
  return set;
}

bool AddressSet::Contains(const asio::ip::address& address) const {
  const asio::ip::address a = unmapped(address);
  return std::any_of(nets_.begin(), nets_.end(), [&](const Net& n) {
    // Must come first: to_v4 throws on an IPv6 address.
    if (n.base.is_v4() != a.is_v4()) return false;
    return a.is_v4() ? samePrefix(a.to_v4().to_bytes(),
                                  n.base.to_v4().to_bytes(), n.prefix)
                     : samePrefix(a.to_v6().to_bytes(),
                                  n.base.to_v6().to_bytes(), n.prefix);
  });
}

}  // namespace tarnvel::net
