/*
 * Decodes and encodes UTF-8 one code point at a time through utf8proc, and builds white space
 * trimming and case mapping on top. Walks from the front use DecodeRune; walks from the back use
 * DecodeLastRune, which looks for a lead byte and lets DecodeRune judge the sequence. A bad byte
 * comes back as U+FFFD of size 1, so the loops still advance, and the size tells it from a real
 * U+FFFD, which takes three bytes.
 */
#include "recordjar/unicode.h"

#include <utf8proc.h>

namespace tarnvel::recordjar {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

Rune DecodeRune(std::string_view s, std::size_t pos) {
  utf8proc_int32_t r = 0;
  utf8proc_ssize_t n = utf8proc_iterate(
      reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
      static_cast<utf8proc_ssize_t>(s.size() - pos), &r);
  if (n <= 0) return {kReplacement, 1};
  return {static_cast<char32_t>(r), static_cast<std::size_t>(n)};
}

Rune DecodeLastRune(std::string_view s, std::size_t end) {
  // A sequence is at most four bytes; look back for its lead byte.
  std::size_t start = end - 1;
  // Stops the walk after three steps back or at the start of s, however long a run of continuation
  // bytes is.
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  Rune r = DecodeRune(s, start);
  // The sequence must finish exactly at end. For "a\x85" and end = 2 the walk reaches 'a', which
  // has size 1; 0 + 1 is not 2, so the last byte counts as invalid.
  if (start + r.size != end) return {kReplacement, 1};
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  // Four bytes hold any code point up to U+10FFFF. For a larger value utf8proc returns 0 and out
  // stays as it was.
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n =
      utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool IsSpace(char32_t r) {
  // The control characters here, U+0085 included, have category Cc, so the category lookup below
  // would miss them.
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
  }
  if (r < 0x100) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

namespace {

template <typename Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // The simple mappings keep ASCII within ASCII, so the result fits one byte.
      out.push_back(static_cast<char>(map(c)));
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    if (r.value == kReplacement && r.size == 1) {
      out.push_back(s[i]);  // not UTF-8: keep the byte as it is
    } else {
      AppendRune(out, static_cast<char32_t>(
                          map(static_cast<utf8proc_int32_t>(r.value))));
    }
    i += r.size;
  }
  return out;
}

}  // namespace

std::string ToUpper(std::string_view s) {
  return mapCase(s, [](utf8proc_int32_t c) {
    // Sharp s has no simple upper-case mapping; utf8proc maps it to the
    // capital sharp s, which the Unicode data does not.
    return c == 0xDF ? c : utf8proc_toupper(c);
  });
}

std::string ToLower(std::string_view s) {
  return mapCase(s, [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}

std::string_view TrimLeftSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Rune r = DecodeRune(s, i);
    if (!IsSpace(r.value)) break;
    i += r.size;
  }
  return s.substr(i);
}

std::string_view TrimRightSpace(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    Rune r = DecodeLastRune(s, end);
    if (!IsSpace(r.value)) break;
    end -= r.size;
  }
  return s.substr(0, end);
}

std::string_view TrimSpace(std::string_view s) {
  return TrimRightSpace(TrimLeftSpace(s));
}

}  // namespace tarnvel::recordjar
