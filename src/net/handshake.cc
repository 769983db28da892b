/*
 * Decides whether a request may become a WebSocket connection and builds the reply that completes
 * the switch. CheckUpgrade tests the request one condition at a time and returns the client's key,
 * or the status and reason of the first condition that failed. The caller passes that key to
 * UpgradeResponse, which puts the value derived by AcceptKey into the 101 response.
 * ListenerOrigins supplies entries for the OriginPolicy that CheckUpgrade consults.
 */
#include "net/handshake.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace tarnvel::net {
namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kKeyBytes = 16;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 7F.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string base64(const unsigned char* data, std::size_t n) {
  // Base64 writes 4 characters for every 3 bytes begun: a 20-byte SHA-1 digest gives 4 * 7 = 28.
  // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
  std::string out(4 * ((n + 2) / 3), '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                            static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// A key is 16 random bytes in Base64: 24 characters, the last two "=".
bool validKey(std::string_view key) {
  // This must come before decoding: 24 characters decode to 18 bytes, exactly the size of out.
  if (key.size() != 24 || !key.ends_with("==")) return false;
  unsigned char out[18];
  int n =
      EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(key.data()),
                      static_cast<int>(key.size()));
  // EVP_DecodeBlock counts the padding as decoded zero bytes.
  return n == static_cast<int>(kKeyBytes) + 2;
}

std::unexpected<HttpError> refuse(int status, std::string reason) {
  return std::unexpected(HttpError{status, std::move(reason)});
}

}  // namespace

std::string AcceptKey(std::string_view key) {
  std::string input(key);
  input.append(kGuid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       digest);
  return base64(digest, sizeof digest);
}

bool OriginPolicy::Allows(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  std::string o = lower(*origin);
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& a) { return lower(a) == o; });
}

std::vector<std::string> ListenerOrigins(std::string_view host, int port) {
  // A colon cannot occur in a host name or an IPv4 address, so it marks an IPv6 host.
  if (host.find(':') != std::string_view::npos) {
    return {fmt::format("http://[{}]:{}", host, port)};
  }
  return {fmt::format("http://{}:{}", host, port)};
}

std::expected<std::string, HttpError> CheckUpgrade(
    const Request& request, const OriginPolicy& origins) {
  if (request.method != "GET") return refuse(400, "upgrade is not a GET");
  if (request.version < 11) return refuse(400, "upgrade before HTTP/1.1");
  if (!request.Header("host")) return refuse(400, "upgrade without Host");
  if (!request.HeaderHasToken("upgrade", "websocket")) {
    return refuse(400, "no Upgrade: websocket");
  }
  if (!request.HeaderHasToken("connection", "upgrade")) {
    return refuse(400, "no Connection: Upgrade");
  }
  auto version = request.Header("sec-websocket-version");
  if (!version || *version != "13") {
    return refuse(426, "unsupported WebSocket version");
  }
  auto key = request.Header("sec-websocket-key");
  if (!key || !validKey(*key)) return refuse(400, "bad Sec-WebSocket-Key");
  // Allows accepts a missing Origin, so the field is present whenever this branch is entered and
  // can be dereferenced for the message.
  if (!origins.Allows(request.Header("origin"))) {
    return refuse(
        403, fmt::format("origin not allowed: {}", *request.Header("origin")));
  }
  return std::string(*key);
}

std::string UpgradeResponse(std::string_view key) {
  return fmt::format(
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: {}\r\n"
      "\r\n",
      AcceptKey(key));
}

}  // namespace tarnvel::net
