// The client side of a WebSocket, as a test drives it over a blocking
// socket: the upgrade request, masked frames out, the server's frames in.
#ifndef TARNVEL_TESTS_E2E_WS_CLIENT_H_
#define TARNVEL_TESTS_E2E_WS_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::e2e {

// The opcodes a test sends or expects.
inline constexpr std::uint8_t kWsBinary = 0x2;
inline constexpr std::uint8_t kWsText = 0x1;
inline constexpr std::uint8_t kWsClose = 0x8;
inline constexpr std::uint8_t kWsPing = 0x9;
inline constexpr std::uint8_t kWsPong = 0xA;

// Sends a GET of path to 127.0.0.1:port on fd with the upgrade fields (and
// Origin unless origin is empty) plus extra header lines, and reads the
// response head. Returns the head; whatever followed it goes to rest.
std::string WsHandshake(int fd, int port, std::string_view origin,
                        std::string& rest, std::string_view extra = "",
                        std::string_view path = "/ws");

// Sends a whole HTTP request on a fresh connection to 127.0.0.1:port and
// returns the whole response, read until the server closes.
std::string HttpExchange(
    int port, std::string_view request,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// One frame as a browser sends it: masked, FIN set unless fin is false.
std::string WsFrame(std::string_view payload, std::uint8_t opcode = kWsBinary,
                    bool fin = true, bool masked = true);

// Decodes the server's frames from a byte stream fed in pieces.
class WsDecoder {
 public:
  struct Frame {
    std::uint8_t opcode;
    std::string payload;
  };
  // Appends the payload of binary frames in to data; keeps every other
  // frame in Controls(). A partial frame waits for the next call.
  void Feed(std::string_view in, std::string& data);
  const std::vector<Frame>& Controls() const { return controls_; }
  // The code of the close frame received, once one has.
  std::optional<std::uint16_t> CloseCode() const;
  bool Closed() const { return closed_; }
  // A frame that a server must never send (masked, or a bad header).
  bool Broken() const { return broken_; }

 private:
  std::string buf_;
  std::vector<Frame> controls_;
  bool closed_ = false;
  bool broken_ = false;
};

}  // namespace tarnvel::e2e

#endif  // TARNVEL_TESTS_E2E_WS_CLIENT_H_
