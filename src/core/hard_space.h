// Preformatted columns in messages: spaces that the client's folding keeps
// unbroken, and the width a text takes on the screen.
#ifndef TARNVEL_CORE_HARD_SPACE_H_
#define TARNVEL_CORE_HARD_SPACE_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvel::core {

// U+2420, which folding writes as a space at which it never breaks.
inline constexpr std::string_view kHardSpace = "\xE2\x90\xA0";

// n hard spaces.
inline std::string HardSpaces(size_t n) {
  std::string out;
  out.reserve(n * kHardSpace.size());
  for (size_t i = 0; i < n; ++i) out.append(kHardSpace);
  return out;
}

// The columns s takes on a terminal, one per code point: names and topics
// may hold letters beyond ASCII, whose UTF-8 continuation bytes take none.
inline size_t ShownWidth(std::string_view s) {
  return size_t(std::ranges::count_if(s, [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_HARD_SPACE_H_
