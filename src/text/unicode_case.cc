#include "text/unicode_case.h"

#include <utf8proc.h>

#include "text/utf8.h"

namespace tarnvel::text {

namespace {

constexpr char32_t kSharpS = 0xDF;

template <typename Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (r.valid) {
      AppendRune(out, map(r.value));
    } else {
      out.push_back(s[0]);  // not UTF-8: keep the byte as it is
    }
    s.remove_prefix(r.width);
  }
  return out;
}

char32_t upper(char32_t r) {
  return static_cast<char32_t>(
      utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

}  // namespace

std::string ToUpper(std::string_view s) {
  // utf8proc maps sharp s to the capital sharp s, which the Unicode simple
  // mapping does not.
  return mapCase(s, [](char32_t r) { return r == kSharpS ? r : upper(r); });
}

std::string ToUpperCapitalSharpS(std::string_view s) {
  return mapCase(s, upper);
}

std::string ToLower(std::string_view s) {
  return mapCase(s, [](char32_t r) {
    return static_cast<char32_t>(
        utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
  });
}

}  // namespace tarnvel::text
