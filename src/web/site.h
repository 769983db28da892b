// The files of the browser client, served from memory, and the responses of
// the web listener.
#ifndef TARNVEL_WEB_SITE_H_
#define TARNVEL_WEB_SITE_H_

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_request.h"

namespace tarnvel::web {

// The path on which a page opens its game session.
inline constexpr std::string_view kSessionPath = "/ws";

// One file of the page as it is served.
struct Asset {
  std::string body;
  std::string contentType;
  std::string cacheControl;
  // A strong validator of body, in quotes.
  std::string etag;
};

// The page, its script and the terminal's files, read once at start so that
// serving them never touches the disk. Only the paths of a fixed table are
// served; nothing of a request ever becomes part of a file name.
class Site {
 public:
  // Reads every file of the table from webDir (the page's folder, holding
  // index.html and node_modules/). Files that cannot be read are left out
  // and their paths added to missing, so start-up can say what is absent.
  static Site Load(const std::string& webDir,
                   std::vector<std::string>& missing);

  // Returns the asset served at path, or nullptr.
  const Asset* Find(std::string_view path) const;

  // The whole response to a request that is not an upgrade: 200 with the
  // asset (headers only for HEAD), 304 when If-None-Match names its ETag,
  // 404 for any other path, 405 for a method other than GET and HEAD. now
  // fills the Date field.
  std::string Respond(const net::Request& request, std::time_t now) const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
};

// A complete response with status, optional extra header lines (each ending
// in CR LF) and a plain-text body. Every response of the listener closes
// its connection.
std::string ErrorResponse(int status, std::time_t now,
                          std::string_view extraHeaders = "");

// The Date field's value for now: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t now);

}  // namespace tarnvel::web

#endif  // TARNVEL_WEB_SITE_H_
