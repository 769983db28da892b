// WebSocket frames (RFC 6455, section 5): decoding what a browser sends and
// encoding what the server sends back.
#ifndef TARNVEL_NET_FRAME_H_
#define TARNVEL_NET_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::net {

enum class Opcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close status codes the server sends.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseUnsupportedData = 1003;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// The longest payload of a control frame.
inline constexpr std::size_t kMaxControlPayload = 125;

// A control frame received whole: ping, pong or close.
struct Control {
  Opcode opcode;
  std::string payload;
};

// Why the peer's frames were refused: the close code to send and a reason
// for the log.
struct FrameError {
  std::uint16_t code = kCloseProtocolError;
  std::string reason;
  const std::string& ToString() const { return reason; }
};

// Decodes the frames a client sends, as a stream: bytes may be fed in pieces
// of any size, a frame split anywhere. The payload of binary messages is
// delivered as it arrives, unmasked, so no frame or message is ever held
// whole; the caps bound what a peer may send, not what is buffered. Refuses
// (with the first error, after which it takes nothing more): an unmasked
// frame, reserved bits set, an unknown opcode, a text message (the game
// speaks bytes), a length not written in its shortest form, a fragmented or
// oversized control frame, a continuation without a message or a new
// message inside a fragmented one, a frame over maxFrame or a message over
// maxMessage payload bytes, a close whose code may not be sent
// (ValidCloseCode), and with 1007 a close whose reason is not UTF-8.
class FrameDecoder {
 public:
  FrameDecoder(std::size_t maxFrame, std::size_t maxMessage)
      : maxFrame_(maxFrame), maxMessage_(maxMessage) {}

  // Consumes in: appends message payload to data and whole control frames
  // to controls, in order. After a close frame the rest of in is ignored
  // (the peer sends nothing after it). Returns the error that stopped
  // decoding, if any; every later call returns it again.
  std::optional<FrameError> Feed(std::string_view in, std::string& data,
                                 std::vector<Control>& controls);

  // True once a close frame has been received.
  bool Closed() const { return closed_; }

 private:
  enum class Stage { kHead, kLength, kMask, kPayload };

  std::optional<FrameError> startFrame();
  std::optional<FrameError> fail(std::uint16_t code, std::string reason);
  std::optional<FrameError> finishFrame(std::vector<Control>& controls);

  std::size_t maxFrame_;
  std::size_t maxMessage_;
  Stage stage_ = Stage::kHead;
  // The frame header read so far, and how long it will be.
  std::array<unsigned char, 14> head_{};
  std::size_t headLen_ = 0;
  std::size_t headNeed_ = 2;
  bool fin_ = false;
  Opcode opcode_ = Opcode::kBinary;
  std::uint64_t length_ = 0;
  std::uint64_t done_ = 0;
  std::array<unsigned char, 4> mask_{};
  std::string control_;
  bool inMessage_ = false;
  std::uint64_t messageBytes_ = 0;
  bool closed_ = false;
  std::optional<FrameError> error_;
};

// The header of an unmasked, final server frame with a payload of length
// bytes: 2, 4 or 10 bytes long.
std::string FrameHeader(Opcode opcode, std::size_t length);

// A whole unmasked control frame. REQUIRES: payload is at most
// kMaxControlPayload bytes.
std::string ControlFrame(Opcode opcode, std::string_view payload);

// A close frame with status code and no reason.
std::string CloseFrame(std::uint16_t code);

// True when a peer may send code in a close frame: one of the codes the
// protocol defines for that (1000-1003, 1007-1011) or that extensions have
// registered since (1012-1014), or one of those left to libraries and
// applications (3000-4999). The rest are reserved or never sent on the
// wire (1005, 1006, 1015).
bool ValidCloseCode(std::uint16_t code);

// Returns the status code of a close frame's payload, or nothing when it
// has none.
std::optional<std::uint16_t> CloseCode(std::string_view payload);

}  // namespace tarnvel::net

#endif  // TARNVEL_NET_FRAME_H_
