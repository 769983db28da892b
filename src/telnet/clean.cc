#include "telnet/clean.h"

#include <utf8proc.h>

#include <vector>

namespace tarnvel::telnet {

std::string clean(std::string_view line) {
  constexpr utf8proc_int32_t kReplacement = 0xFFFD;
  constexpr utf8proc_int32_t kBackspace = 8;
  std::vector<utf8proc_int32_t> kept;
  kept.reserve(line.size());
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(line.size());
  while (left > 0) {
    utf8proc_int32_t cp = kReplacement;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      // An invalid byte decodes to U+FFFD on its own and the next byte starts
      // afresh, as a decoder that resynchronises does.
      n = 1;
      cp = kReplacement;
    }
    p += n;
    left -= n;
    if (cp == kReplacement) continue;
    if (cp == kBackspace) {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    if (cp <= 31 || (cp >= 128 && cp <= 159)) continue;
    kept.push_back(cp);
  }
  std::string out;
  out.reserve(line.size());
  for (auto cp : kept) {
    utf8proc_uint8_t bytes[4];
    auto n = utf8proc_encode_char(cp, bytes);
    out.append(reinterpret_cast<const char*>(bytes),
               static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tarnvel::telnet
