// The WebSocket frame decoder on any bytes, cut into pieces anywhere, as a
// browser (or anyone else) may send them to the web listener.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "net/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tarnvel;
  // Small caps, so that the fuzzer reaches them with short inputs.
  net::FrameDecoder decoder(64, 256);
  std::string payload;
  std::vector<net::Control> controls;
  fuzz::InPieces(fuzz::Bytes(data, size), [&](std::string_view piece) {
    (void)decoder.Feed(piece, payload, controls);
  });
  return 0;
}
