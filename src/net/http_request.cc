/*
 * Parses an HTTP/1.x request head held whole in memory. HeadLength finds where the head ends in a
 * growing buffer, and ParseRequestHead takes just those bytes: it cuts them line by line off one
 * shrinking view, the first line going to parseRequestLine and the others becoming header fields
 * until the empty line. Field names are lower-cased as they are stored, and both lookups in
 * Request rely on that. Any refusal ends the parse with an HttpError, so a partly filled Request
 * never gets out.
 */
#include "net/http_request.h"

#include <algorithm>
#include <cctype>

namespace tarnvel::net {
namespace {

constexpr std::string_view kSpaces = " \t";

bool isTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return isTokenChar(static_cast<unsigned char>(c));
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpaces);
  return s.substr(first, last - first + 1);
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Takes the next line off rest, without its line end.
std::string_view nextLine(std::string_view& rest) {
  auto lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  // With no LF left the remainder is the last line and rest becomes empty, so a caller's loop
  // comes to an end.
  rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, bytes from 128 up would be negative and pass for controls without this
    // cast.
    auto u = static_cast<unsigned char>(c);
    return (u < 32 && u != '\t') || u == 127;
  });
}

std::unexpected<HttpError> bad(std::string reason) {
  return std::unexpected(HttpError{400, std::move(reason)});
}

std::expected<void, HttpError> parseRequestLine(std::string_view line,
                                                Request& r) {
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed: "GET / HTTP/1.1" has them at 3 and 5, which makes the target
  // the one byte at 4. A doubled space shows up as a third and is refused.
  if (sp2 == std::string_view::npos ||
      line.find(' ', sp2 + 1) != std::string_view::npos) {
    return bad("malformed request line");
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!isToken(method)) return bad("malformed method");
  if (target.empty() || target.front() != '/' || hasControl(target)) {
    return bad("malformed request target");
  }
  if (version == "HTTP/1.1") {
    r.version = 11;
  } else if (version == "HTTP/1.0") {
    r.version = 10;
  } else if (version.starts_with("HTTP/")) {
    return std::unexpected(HttpError{505, "unsupported HTTP version"});
  } else {
    return bad("malformed HTTP version");
  }
  r.method = std::string(method);
  // Without a '?' find returns npos and the whole target is kept.
  r.path = std::string(target.substr(0, target.find('?')));
  return {};
}

}  // namespace

// The view points into headers, so it holds only while this Request lives and its fields are
// unchanged.
std::optional<std::string_view> Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

bool Request::HeaderHasToken(std::string_view name,
                             std::string_view token) const {
  for (const auto& [n, v] : headers) {
    // Goes on past the first match: a list may be spread over several fields of the same name.
    if (n != name) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      if (equalFold(trim(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::optional<std::size_t> HeadLength(std::string_view buf) {
  // A head ends at the first empty line: LF followed by LF or by CR LF.
  for (std::size_t i = buf.find('\n'); i != std::string_view::npos;
       i = buf.find('\n', i + 1)) {
    // The bounds tests make a buffer that stops inside the blank line count as unfinished, to be
    // tried again with more bytes.
    if (i + 1 < buf.size() && buf[i + 1] == '\n') return i + 2;
    if (i + 2 < buf.size() && buf[i + 1] == '\r' && buf[i + 2] == '\n') {
      return i + 3;
    }
  }
  return std::nullopt;
}

std::expected<Request, HttpError> ParseRequestHead(std::string_view head) {
  if (head.size() > kMaxHeadBytes) {
    return std::unexpected(HttpError{431, "request head too large"});
  }
  Request r;
  std::string_view rest = head;
  if (auto ok = parseRequestLine(nextLine(rest), r); !ok) {
    return std::unexpected(ok.error());
  }
  for (;;) {
    if (rest.empty()) return bad("request head not terminated");
    std::string_view line = nextLine(rest);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      return bad("folded header field");
    }
    // The token rule also refuses an empty name and a space before the colon, as in "Host : a".
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      return bad("malformed header field");
    }
    std::string_view value = trim(line.substr(colon + 1));
    if (hasControl(value)) return bad("control character in header field");
    // Tested before the field is added, so the 64th is accepted and the 65th refused.
    if (r.headers.size() == kMaxHeaderFields) {
      return std::unexpected(HttpError{431, "too many header fields"});
    }
    r.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  }
  // The caller has to cut the buffer at HeadLength first; a body or a second request left on the
  // end is an error here.
  if (!rest.empty()) return bad("bytes after the request head");
  return r;
}

}  // namespace tarnvel::net
