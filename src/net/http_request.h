// The head of an HTTP/1.x request: request line and header fields.
#ifndef TARNVEL_NET_HTTP_REQUEST_H_
#define TARNVEL_NET_HTTP_REQUEST_H_

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnvel::net {

// The most bytes a request head may take, request line and blank line
// included, and the most header fields in it. A browser's request for a
// page or an upgrade is well under a kilobyte.
inline constexpr std::size_t kMaxHeadBytes = 8192;
inline constexpr std::size_t kMaxHeaderFields = 64;

// Why a request head was refused: the status to answer with (400 for a
// malformed head, 431 for one too large, 505 for an HTTP version we do not
// speak) and a short reason for the log.
struct HttpError {
  int status = 400;
  std::string reason;
  const std::string& ToString() const { return reason; }
};

struct Request {
  std::string method;
  // The request target without its query, as sent ("/", "/tarnvel.js").
  std::string path;
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  int version = 11;
  // Header fields in order; names lower-cased, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;

  // Returns the value of the first field called name (lower case), or
  // nothing when there is none.
  std::optional<std::string_view> Header(std::string_view name) const;
  // Returns whether the field called name, a comma-separated list, holds
  // token, compared without regard to case (Connection: keep-alive, Upgrade).
  bool HeaderHasToken(std::string_view name, std::string_view token) const;
};

// Returns the length of the request head at the start of buf, its final
// blank line included, or nothing when buf does not hold a whole head yet.
// Lines may end with CR LF or a bare LF.
std::optional<std::size_t> HeadLength(std::string_view buf);

// Parses one request head (everything up to and including its blank line).
// Fails on a malformed request line or field, a head over kMaxHeadBytes or
// with more than kMaxHeaderFields fields, a field folded over two lines, or
// a version other than HTTP/1.0 and HTTP/1.1.
[[nodiscard]] std::expected<Request, HttpError> ParseRequestHead(
    std::string_view head);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_HTTP_REQUEST_H_
