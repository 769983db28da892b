#include "client/telnet.h"

namespace tarnvel::client {

void TelnetFilter::Feed(std::string_view in, std::string& out) {
  for (char ch : in) {
    auto b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (b == kIAC) {
          state_ = State::kCommand;
        } else {
          out.push_back(ch);
        }
        break;
      case State::kCommand:
        if (b == kIAC) {
          out.push_back(ch);
          state_ = State::kData;
        } else if (b >= kWILL && b <= kDONT) {
          state_ = State::kOption;
        } else if (b == kSB) {
          state_ = State::kSub;
        } else {
          // NOP, GA, AYT and the other two-byte commands; also a stray SE.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIAC) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        // Inside a subnegotiation IAC IAC is an escaped data byte of the
        // option and is dropped with the rest; only IAC SE ends it.
        state_ = b == kSE ? State::kData : State::kSub;
        break;
    }
  }
}

}  // namespace tarnvel::client
