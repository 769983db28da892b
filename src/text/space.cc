/*
 * Finds white space by decoding runes and returns views cut from the input, without copying text.
 * Trimming shrinks the view from either end; SplitSpace scans forward once and remembers where the
 * current piece began.
 */
#include "text/space.h"

#include "text/utf8.h"

namespace tarnvel::text {

std::string_view TrimLeftSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (!r.valid || !IsSpace(r.value)) break;
    s.remove_prefix(r.width);
  }
  return s;
}

std::string_view TrimRightSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = DecodeLastRune(s);
    if (!r.valid || !IsSpace(r.value)) break;
    s.remove_suffix(r.width);
  }
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  return TrimRightSpace(TrimLeftSpace(s));
}

std::vector<std::string_view> SplitSpace(std::string_view s) {
  std::vector<std::string_view> pieces;
  // npos means that no piece is open.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s.substr(i));
    if (r.valid && IsSpace(r.value)) {
      if (start != std::string_view::npos) {
        pieces.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.width;
  }
  // A piece that runs to the end has no space after it to close it, like "lamp" in "get lamp".
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

}  // namespace tarnvel::text
