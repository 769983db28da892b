// The one entry point every fuzz target defines, as libFuzzer names it, so
// that a target runs under any driver: replay_main.cc replays files through
// it (the corpus tests, and AFL++ handing it each input it makes).
#ifndef TARNVEL_FUZZ_FUZZ_TARGET_H_
#define TARNVEL_FUZZ_FUZZ_TARGET_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log/log.h"

// Runs the target on one input. Returns 0; a fault aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace tarnvel::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Drops log lines: the warnings of bad input are expected, and writing
// them would slow every run. Call once, before the first input.
inline bool QuietLog() {
  log::SetSink([](std::string_view) {});
  return true;
}

// Splits input into pieces whose lengths the input itself chooses: each
// piece is prefixed by one byte giving its length (1 to 16), so that the
// fuzzer can cut a sequence anywhere. Calls take(piece) for each.
template <typename Take>
void InPieces(std::string_view input, Take take) {
  while (!input.empty()) {
    const std::size_t n = std::min<std::size_t>(
        input.size() - 1, static_cast<unsigned char>(input[0]) % 16 + 1);
    take(input.substr(1, n));
    input.remove_prefix(1 + n);
  }
}

}  // namespace tarnvel::fuzz

#endif  // TARNVEL_FUZZ_FUZZ_TARGET_H_
