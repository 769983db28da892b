/*
 * Turns a client's byte stream into unmasked message bytes and whole control frames, and builds
 * the frames the server sends. Feed alternates between a header stage and a payload stage: the
 * first two header bytes decide how many more are needed, startFrame checks the length and takes
 * the mask, and finishFrame checks a close, hands over control frames and goes back to the header
 * stage. Progress is kept in the decoder's members, so a call may end in the middle of a frame and
 * the next one resumes there. Errors go through fail, which stores them and so ends decoding for
 * good.
 */
#include "net/frame.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

namespace tarnvel::net {
namespace {

constexpr unsigned char kFin = 0x80;
constexpr unsigned char kReserved = 0x70;
constexpr unsigned char kOpcodeBits = 0x0F;
constexpr unsigned char kMasked = 0x80;
constexpr unsigned char kLength7 = 0x7F;
constexpr unsigned char kLength16 = 126;
constexpr unsigned char kLength64 = 127;

bool isControl(Opcode op) { return static_cast<std::uint8_t>(op) >= 0x8; }

bool knownOpcode(std::uint8_t op) {
  return op <= 0x2 || (op >= 0x8 && op <= 0xA);
}

// utf8proc_iterate returns how many bytes the next code point took, or a negative number for an
// invalid or cut sequence. Stopping on zero as well keeps the loop from standing still.
bool validUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool ValidCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

std::optional<FrameError> FrameDecoder::fail(std::uint16_t code,
                                             std::string reason) {
  error_ = FrameError{code, std::move(reason)};
  return error_;
}

// Checks the frame whose whole header is in head_ and prepares its payload.
std::optional<FrameError> FrameDecoder::startFrame() {
  // Feed set headNeed_ to 2 + ext + 4, so taking off 6 gives back the size of the extended length:
  // 0, 2 or 8 bytes.
  std::size_t ext = headNeed_ - 6;
  length_ = head_[1] & kLength7;
  if (ext > 0) {
    length_ = 0;
    // The length is big-endian: bytes 01 00 give 1, then 1 << 8 | 0 = 256.
    for (std::size_t i = 0; i < ext; ++i)
      length_ = (length_ << 8) | head_[2 + i];
    if (ext == 8 && (head_[2] & 0x80) != 0) {
      return fail(kCloseProtocolError, "frame length has its top bit set");
    }
    // A length has one encoding only: the shortest that holds it.
    if ((ext == 2 && length_ < kLength16) || (ext == 8 && length_ <= 0xFFFF)) {
      return fail(kCloseProtocolError,
                  fmt::format("length {} in {} bytes", length_, ext));
    }
  }
  std::copy_n(head_.begin() + 2 + static_cast<std::ptrdiff_t>(ext), 4,
              mask_.begin());
  done_ = 0;
  // Control frames return before the message accounting below, so a ping between two fragments
  // changes neither messageBytes_ nor inMessage_.
  if (isControl(opcode_)) {
    if (length_ > kMaxControlPayload) {
      return fail(kCloseProtocolError, "control frame too long");
    }
    if (opcode_ == Opcode::kClose && length_ == 1) {
      return fail(kCloseProtocolError, "close frame with a one-byte payload");
    }
    control_.clear();
    return std::nullopt;
  }
  if (length_ > maxFrame_) {
    return fail(kCloseTooBig, fmt::format("frame of {} bytes", length_));
  }
  // The sum covers all fragments so far. With a cap of 256, fragments of 129 and 129 bytes fail at
  // the second header, since 258 > 256, after the first payload has already been delivered.
  if (messageBytes_ + length_ > maxMessage_) {
    return fail(kCloseTooBig,
                fmt::format("message of over {} bytes", maxMessage_));
  }
  messageBytes_ += length_;
  inMessage_ = true;
  return std::nullopt;
}

std::optional<FrameError> FrameDecoder::finishFrame(
    std::vector<Control>& controls) {
  // An empty close payload is legal and has no code to check. startFrame refused a payload of one
  // byte, so CloseCode has a value here.
  if (opcode_ == Opcode::kClose && !control_.empty()) {
    const std::uint16_t code = *CloseCode(control_);
    if (!ValidCloseCode(code)) {
      return fail(kCloseProtocolError, fmt::format("close code {}", code));
    }
    if (!validUtf8(std::string_view(control_).substr(2))) {
      return fail(kCloseInvalidData, "close reason not UTF-8");
    }
  }
  if (isControl(opcode_)) {
    controls.push_back(Control{opcode_, std::move(control_)});
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    control_.clear();
    if (opcode_ == Opcode::kClose) closed_ = true;
  } else if (fin_) {
    // A data frame without the final bit skips this, leaving the message open and its byte count
    // running for the continuation.
    inMessage_ = false;
    messageBytes_ = 0;
  }
  stage_ = Stage::kHead;
  headLen_ = 0;
  headNeed_ = 2;
  return std::nullopt;
}

std::optional<FrameError> FrameDecoder::Feed(std::string_view in,
                                             std::string& data,
                                             std::vector<Control>& controls) {
  while (!error_ && !closed_ && !in.empty()) {
    if (stage_ == Stage::kHead) {
      std::size_t n = std::min(in.size(), headNeed_ - headLen_);
      std::copy_n(in.begin(), n, head_.begin() + headLen_);
      headLen_ += n;
      in.remove_prefix(n);
      if (headLen_ < headNeed_) continue;
      // True once per frame: headNeed_ then rises to at least 6, and the header is next complete
      // at 6, 8 or 14 bytes, the last filling head_ exactly.
      if (headLen_ == 2) {
        // The first two bytes tell what kind of frame this is and how long
        // its header is; anything refused is refused before its payload.
        unsigned char b0 = head_[0];
        unsigned char b1 = head_[1];
        fin_ = (b0 & kFin) != 0;
        std::uint8_t op = b0 & kOpcodeBits;
        if ((b0 & kReserved) != 0) {
          return fail(kCloseProtocolError, "reserved bits set");
        }
        if (!knownOpcode(op)) {
          return fail(kCloseProtocolError, fmt::format("opcode {}", op));
        }
        opcode_ = static_cast<Opcode>(op);
        if ((b1 & kMasked) == 0) {
          return fail(kCloseProtocolError, "unmasked frame");
        }
        if (isControl(opcode_) && !fin_) {
          return fail(kCloseProtocolError, "fragmented control frame");
        }
        if (opcode_ == Opcode::kText) {
          return fail(kCloseUnsupportedData, "text frame");
        }
        if (opcode_ == Opcode::kContinuation && !inMessage_) {
          return fail(kCloseProtocolError, "continuation without a message");
        }
        if (opcode_ == Opcode::kBinary && inMessage_) {
          return fail(kCloseProtocolError,
                      "new message inside a fragmented one");
        }
        unsigned char len7 = b1 & kLength7;
        std::size_t ext = len7 == kLength16 ? 2 : len7 == kLength64 ? 8 : 0;
        headNeed_ = 2 + ext + 4;
        continue;
      }
      if (auto e = startFrame()) return e;
      stage_ = Stage::kPayload;
      // An empty payload must be finished now. If the input ends with this header, the loop stops,
      // and a ping without payload would otherwise go unreported until more bytes came.
      if (length_ == 0) {
        if (auto e = finishFrame(controls)) return e;
      }
      continue;
    }
    // The minimum is taken in 64 bits because length_ may exceed size_t. The result is at most
    // in.size(), so the cast loses nothing.
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(in.size(), length_ - done_));
    std::string& out = isControl(opcode_) ? control_ : data;
    // The output may already hold earlier bytes, so unmasking starts where this piece was
    // appended.
    std::size_t at = out.size();
    out.append(in.substr(0, n));
    for (std::size_t i = 0; i < n; ++i) {
      // The mask index counts from the start of the payload, not of this piece: after 5 bytes, the
      // next one uses mask_[5 % 4], which is mask_[1].
      out[at + i] = static_cast<char>(out[at + i] ^ mask_[(done_ + i) % 4]);
    }
    done_ += n;
    in.remove_prefix(n);
    if (done_ == length_) {
      if (auto e = finishFrame(controls)) return e;
    }
  }
  return error_;
}

std::string FrameHeader(Opcode opcode, std::size_t length) {
  std::string h;
  h += static_cast<char>(kFin | static_cast<unsigned char>(opcode));
  // 126 and 127 in the length byte announce a longer form, so 125 is the largest length written
  // directly.
  if (length < kLength16) {
    h += static_cast<char>(length);
  } else if (length <= 0xFFFF) {
    h += static_cast<char>(kLength16);
    h += static_cast<char>(length >> 8);
    h += static_cast<char>(length & 0xFF);
  } else {
    h += static_cast<char>(kLength64);
    for (int shift = 56; shift >= 0; shift -= 8) {
      // Widening to 64 bits first keeps the shift by 56 defined where size_t has 32 bits.
      h += static_cast<char>((static_cast<std::uint64_t>(length) >> shift) &
                             0xFF);
    }
  }
  return h;
}

std::string ControlFrame(Opcode opcode, std::string_view payload) {
  return FrameHeader(opcode, payload.size()) + std::string(payload);
}

std::string CloseFrame(std::uint16_t code) {
  std::string payload;
  // High byte first: 1000 is sent as 03 E8.
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  return ControlFrame(Opcode::kClose, payload);
}

std::optional<std::uint16_t> CloseCode(std::string_view payload) {
  if (payload.size() < 2) return std::nullopt;
  // Without the unsigned casts, a byte such as E8 could be sign-extended where char is signed and
  // overwrite the high byte.
  return static_cast<std::uint16_t>(
      (static_cast<unsigned char>(payload[0]) << 8) |
      static_cast<unsigned char>(payload[1]));
}

}  // namespace tarnvel::net
