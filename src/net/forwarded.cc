/*
 * Extracts one client address from a proxy's header fields. ForwardedFor picks the field,
 * lastElement cuts it down to its final entry, and addressOf strips the decoration and parses what
 * is left. Forwarded entries first pass through fromForwarded, which looks for the "for"
 * parameter. Text that does not parse gives nothing.
 */
#include "net/forwarded.h"

#include <string>
#include <string_view>

namespace tarnvel::net {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The last comma-separated element of a field's value.
std::string_view lastElement(std::string_view value) {
  const std::size_t comma = value.rfind(',');
  return trim(comma == std::string_view::npos ? value
                                              : value.substr(comma + 1));
}

// "1.2.3.4", "1.2.3.4:80", "[::1]", "[::1]:80", "::1", with quotes or not.
std::optional<asio::ip::address> addressOf(std::string_view node) {
  node = trim(node);
  if (node.size() >= 2 && node.front() == '"' && node.back() == '"') {
    node = node.substr(1, node.size() - 2);
  }
  if (node.starts_with('[')) {
    const std::size_t close = node.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:80" close is 4, so three characters from index 1 remain: "::1".
    node = node.substr(1, close - 1);
  } else if (node.find(':') == node.rfind(':') &&
             node.find(':') != std::string_view::npos) {
    // Exactly one colon means a port follows; a bare "::1" has two and is kept whole.
    node = node.substr(0, node.find(':'));  // IPv4 with a port
  }
  // With an error code, a name like "unknown" gives nothing instead of throwing.
  std::error_code ec;
  auto a = asio::ip::make_address(std::string(node), ec);
  if (ec) return std::nullopt;
  return a;
}

std::optional<asio::ip::address> fromForwarded(std::string_view value) {
  for (std::string_view rest = lastElement(value); !rest.empty();) {
    const std::size_t semi = rest.find(';');
    std::string_view pair = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view()
                                          : rest.substr(semi + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(trim(pair.substr(0, eq)));
    // Parameter names match in any case, so "For=" counts too.
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "for") return addressOf(pair.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<asio::ip::address> ForwardedFor(const Request& request) {
  // A Forwarded field decides alone: if it holds "for=unknown", X-Forwarded-For is not consulted.
  if (auto f = request.Header("forwarded")) return fromForwarded(*f);
  if (auto x = request.Header("x-forwarded-for"))
    return addressOf(lastElement(*x));
  return std::nullopt;
}

}  // namespace tarnvel::net
