// Removes telnet command sequences from a client's raw input stream.
#ifndef TARNVEL_CLIENT_TELNET_H_
#define TARNVEL_CLIENT_TELNET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvel::client {

// Telnet clients send option negotiation on their own: IAC (255) followed by
// a command byte, WILL/WONT/DO/DONT followed by an option byte, or a
// subnegotiation IAC SB ... IAC SE. TelnetFilter consumes all of these so that
// the printable bytes inside them never reach a line reader. IAC IAC stands
// for one literal 255 byte. The filter keeps its state between calls, so a
// sequence split across two reads is still consumed whole. The server never
// answers a negotiation: it neither offers nor accepts any option.
//
// A client that sends no 255 byte passes through unchanged.
class TelnetFilter {
 public:
  static constexpr std::uint8_t kIAC = 255;
  static constexpr std::uint8_t kDONT = 254;
  static constexpr std::uint8_t kDO = 253;
  static constexpr std::uint8_t kWONT = 252;
  static constexpr std::uint8_t kWILL = 251;
  static constexpr std::uint8_t kSB = 250;
  static constexpr std::uint8_t kSE = 240;

  // Appends the data bytes of in to out, dropping telnet command sequences.
  void Feed(std::string_view in, std::string& out);

  // True while a command sequence has started but not yet ended.
  bool InSequence() const { return state_ != State::kData; }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  State state_ = State::kData;
};

}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_TELNET_H_
