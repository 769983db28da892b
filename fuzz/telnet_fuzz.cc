// The telnet state machine on any bytes, cut into pieces anywhere, with the
// server's own option requests mixed in, as a client's connection feeds it.
#include <string>

#include "fuzz_target.h"
#include "telnet/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tarnvel;
  telnet::Telnet t;
  t.Offers();
  std::string out;
  fuzz::InPieces(fuzz::Bytes(data, size), [&](std::string_view piece) {
    // A piece of one byte is a request of the server's: the low bits pick
    // the option among those the server uses, the high ones the verb.
    if (piece.size() == 1 && static_cast<unsigned char>(piece[0]) >= 0xf0) {
      static constexpr std::uint8_t kOptions[] = {
          telnet::tel::kBinary, telnet::tel::kEcho, telnet::tel::kSGA,
          telnet::tel::kTTYPE,  telnet::tel::kNAWS, telnet::tel::kEOROption};
      const auto b = static_cast<unsigned char>(piece[0]);
      const std::uint8_t opt = kOptions[b % 6];
      if (b & 8) {
        t.RequestUs(opt, b & 4);
      } else {
        t.RequestHim(opt, b & 4);
      }
    } else {
      t.Feed(piece, out);
    }
    t.TakeReplies();
    t.TakeSize();
    t.TakeAreYouThere();
  });
  telnet::WantsPlain(t.TerminalTypes());
  return 0;
}
