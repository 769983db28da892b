/*
 * Sends hand-built HTTP requests and WebSocket frames over blocking sockets, and decodes the
 * frames that come back. WsHandshake upgrades a socket the caller has already connected; what it
 * leaves in rest is the start of the frame stream, so it must go into WsDecoder::Feed before
 * anything read later. WsFrame builds the outgoing frames. HttpExchange stands apart, opening and
 * closing a connection of its own.
 */
#include "ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnvel::e2e {

namespace {

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the remainder. MSG_NOSIGNAL
    // makes a write to a closed peer return an error instead of raising SIGPIPE, which would end
    // the test process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads once, waiting at most timeout; returns false at the end or on
// time-out.
bool readSome(int fd, std::string& out, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  out.append(buf, static_cast<std::size_t>(n));
  return true;
}

int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string WsHandshake(int fd, int port, std::string_view origin,
                        std::string& rest, std::string_view extra,
                        std::string_view path) {
  std::string req = "GET " + std::string(path) +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) req += "Origin: " + std::string(origin) + "\r\n";
  // extra is copied as it stands, so a line in it must bring its own line end; the one added here
  // is the blank line that closes the head.
  req += std::string(extra) + "\r\n";
  sendAll(fd, req);
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find("\r\n\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    if (!readSome(fd, got, std::chrono::milliseconds(5000))) break;
  }
  auto end = got.find("\r\n\r\n");
  if (end == std::string::npos) return got;
  // One read can bring the head and the first frames together. Without a complete head the
  // function has already returned, and rest is unchanged.
  rest = got.substr(end + 4);
  return got.substr(0, end + 4);
}

std::string HttpExchange(int port, std::string_view request,
                         std::chrono::milliseconds timeout) {
  int fd = connectLoopback(port);
  if (fd < 0) return "";
  sendAll(fd, request);
  std::string got;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // The timeout covers the whole exchange, so a read gets only what is left of it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (!readSome(fd, got, left)) break;
  }
  close(fd);
  return got;
}

std::string WsFrame(std::string_view payload, std::uint8_t opcode, bool fin,
                    bool masked) {
  std::string f;
  // FIN is the top bit and the opcode the low four: a final binary frame starts with 0x82.
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  unsigned char m = masked ? 0x80 : 0;
  std::size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(m | n);
  } else {
    // 126 announces a two-byte length, high byte first: 200 bytes give 126, 0x00, 0xC8, with the
    // mask bit added to the 126.
    f += static_cast<char>(m | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  }
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < n; ++i) {
    f += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return f;
}

void WsDecoder::Feed(std::string_view in, std::string& data) {
  buf_.append(in);
  while (!closed_ && !broken_ && buf_.size() >= 2) {
    auto b0 = static_cast<unsigned char>(buf_[0]);
    auto b1 = static_cast<unsigned char>(buf_[1]);
    // Masked frames, reserved bits and a clear FIN all count as broken, so a fragmented message
    // does too. The flag is never reset, and later calls decode nothing more.
    if ((b1 & 0x80) != 0 || (b0 & 0x70) != 0 || (b0 & 0x80) == 0) {
      broken_ = true;
      return;
    }
    std::size_t len = b1 & 0x7F;
    std::size_t head = 2;
    if (len == 126) {
      // Nothing has been consumed yet, so the next call parses the same header again from its
      // first byte.
      if (buf_.size() < 4) return;
      len = (static_cast<unsigned char>(buf_[2]) << 8) |
            static_cast<unsigned char>(buf_[3]);
      head = 4;
    } else if (len == 127) {
      if (buf_.size() < 10) return;
      len = 0;
      for (int i = 2; i < 10; ++i) {
        len = (len << 8) | static_cast<unsigned char>(buf_[i]);
      }
      head = 10;
    }
    if (buf_.size() < head + len) return;
    std::uint8_t op = b0 & 0x0F;
    std::string payload = buf_.substr(head, len);
    buf_.erase(0, head + len);
    if (op == kWsBinary) {
      data += payload;
    } else {
      controls_.push_back(Frame{op, std::move(payload)});
      // Ends the loop: bytes after a close frame stay in buf_ undecoded.
      if (op == kWsClose) closed_ = true;
    }
  }
}

std::optional<std::uint16_t> WsDecoder::CloseCode() const {
  for (const auto& f : controls_) {
    if (f.opcode == kWsClose && f.payload.size() >= 2) {
      // The code is big-endian: 0x03 0xE8 gives 1000. The casts keep a byte above 0x7F from being
      // sign-extended into the result.
      return static_cast<std::uint16_t>(
          (static_cast<unsigned char>(f.payload[0]) << 8) |
          static_cast<unsigned char>(f.payload[1]));
    }
  }
  return std::nullopt;
}

}  // namespace tarnvel::e2e
