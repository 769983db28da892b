/*
 * Reads the files of a fixed route table into memory and builds complete HTTP responses as
 * strings. Load fills the map from path to asset; Respond then checks the method, looks up the
 * path and answers from that map without changing it. Refusals are built by ErrorResponse, which
 * the server also calls directly. Both kinds of response carry the date and the security headers
 * and announce that the connection closes, but closing it is left to the code that sends the
 * string.
 */
#include "web/site.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <functional>
#include <utility>

#include "config/path.h"

namespace tarnvel::web {
namespace {

// A page and its own script may change with every release of the server, so
// browsers ask again each time (cheap with the ETag); the terminal's files
// change only when its pinned version does.
constexpr std::string_view kRevalidate = "no-cache";
// For an hour a browser may use its copy without asking, so a changed terminal file can go
// unnoticed that long.
constexpr std::string_view kVendor = "public, max-age=3600";

// The views point at string literals, which outlive every Site; Load copies what an asset keeps.
struct Route {
  std::string_view path;
  std::string_view file;
  std::string_view contentType;
  std::string_view cacheControl;
};

// Paths must be unique, since Load keeps the first asset stored under a path. A file may serve
// several paths: it is then read once for each, and if absent is reported as often.
constexpr Route kRoutes[] = {
    {"/", "index.html", "text/html; charset=utf-8", kRevalidate},
    {"/tarnvel.js", "tarnvel.js", "text/javascript; charset=utf-8",
     kRevalidate},
    {"/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js",
     "text/javascript; charset=utf-8", kVendor},
    {"/xterm.css", "node_modules/@xterm/xterm/css/xterm.css",
     "text/css; charset=utf-8", kVendor},
    {"/addon-fit.js", "node_modules/@xterm/addon-fit/lib/addon-fit.js",
     "text/javascript; charset=utf-8", kVendor},
    // The page links the icon; browsers and bookmarking tools that look for
    // one by the old name get the same picture.
    {"/favicon.svg", "favicon.svg", "image/svg+xml", kRevalidate},
    {"/favicon.ico", "favicon.svg", "image/svg+xml", kRevalidate},
};

// The page loads nothing from elsewhere and is never framed; the terminal
// writes its own style elements.
constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; style-src 'self' "
    "'unsafe-inline'; frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n";

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 426:
      return "Upgrade Required";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    // A status without a case still gets a valid status line, but with this generic phrase.
    default:
      return "Error";
  }
}

std::string statusLine(int status) {
  return fmt::format("HTTP/1.1 {} {}\r\n", status, reasonPhrase(status));
}

// Whether an If-None-Match value (a list of ETags, or "*") names etag.
bool matchesETag(std::string_view header, std::string_view etag) {
  // The star counts only as the whole value, not as an entry of a list.
  if (header == "*") return true;
  while (!header.empty()) {
    // Splitting at commas is enough here because the tags Load makes hold only hex digits, a
    // hyphen and the quotes. Without a comma, substr takes the whole rest.
    auto comma = header.find(',');
    std::string_view tag = header.substr(0, comma);
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    // If-None-Match compares weakly, so W/"10-ab" matches "10-ab".
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string HttpDate(std::time_t now) {
  std::tm tm{};
  // The time is broken down in UTC, which is what lets the format end in a literal GMT whatever
  // the machine's time zone.
  gmtime_r(&now, &tm);
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", tm);
}

Site Site::Load(const std::string& webDir, std::vector<std::string>& missing) {
  Site site;
  for (const Route& r : kRoutes) {
    std::string path = webDir + "/" + std::string(r.file);
    Asset a;
    auto body = config::ReadFile(path);
    if (!body) {
      // A skipped file never enters the map, so its path is later answered 404 like an unknown
      // one.
      missing.push_back(path);
      continue;
    }
    a.body = std::move(*body);
    a.contentType = std::string(r.contentType);
    a.cacheControl = std::string(r.cacheControl);
    // Body length and hash, both in hex: a 16-byte file gets a tag starting "10-. It must be
    // computed before the asset is moved into the map.
    a.etag = fmt::format("\"{:x}-{:x}\"", a.body.size(),
                         std::hash<std::string>{}(a.body));
    site.assets_.emplace(std::string(r.path), std::move(a));
  }
  return site;
}

const Asset* Site::Find(std::string_view path) const {
  auto it = assets_.find(path);
  return it == assets_.end() ? nullptr : &it->second;
}

std::string ErrorResponse(int status, std::time_t now,
                          std::string_view extraHeaders) {
  std::string body = fmt::format("{} {}\n", status, reasonPhrase(status));
  // The extra headers are pasted in directly before the Connection line, so one lacking its CR LF
  // would run into it.
  return fmt::format(
      "{}Date: {}\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: {}\r\n{}{}Connection: close\r\n\r\n{}",
      statusLine(status), HttpDate(now), body.size(), kSecurityHeaders,
      extraHeaders, body);
}

std::string Site::Respond(const net::Request& request, std::time_t now) const {
  bool head = request.method == "HEAD";
  // The method is checked before the path, so a POST to an unknown path gets 405, not 404.
  if (request.method != "GET" && !head) {
    return ErrorResponse(405, now, "Allow: GET, HEAD\r\n");
  }
  const Asset* a = Find(request.path);
  if (a == nullptr) return ErrorResponse(404, now);
  // Shared by the 200 and the 304, so a revalidated copy gets the same caching rule and ETag as a
  // fresh one.
  std::string common = fmt::format(
      "Date: {}\r\nCache-Control: {}\r\nETag: {}\r\n{}Connection: close\r\n",
      HttpDate(now), a->cacheControl, a->etag, kSecurityHeaders);
  auto inm = request.Header("if-none-match");
  if (inm && matchesETag(*inm, a->etag)) {
    return statusLine(304) + common + "\r\n";
  }
  // Content-Length is the asset's full size for HEAD too; only the body itself is held back below.
  std::string out =
      fmt::format("{}Content-Type: {}\r\nContent-Length: {}\r\n{}\r\n",
                  statusLine(200), a->contentType, a->body.size(), common);
  if (!head) out += a->body;
  return out;
}

}  // namespace tarnvel::web
