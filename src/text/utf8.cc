/*
 * Wraps utf8proc for decoding, encoding and classifying code points. Both decoders report a
 * failure in the returned Rune with width 1, so a caller can step on by width either way.
 * DecodeLastRune only looks for a possible lead byte and leaves the checking to DecodeRune. The
 * class tests take a decoded value, not bytes.
 */
#include "text/utf8.h"

#include <utf8proc.h>

#include <string>

namespace tarnvel::text {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Rune DecodeRune(std::string_view s) {
  // utf8proc rejects overlong forms, surrogates, values beyond U+10FFFF and
  // truncated or broken sequences.
  utf8proc_int32_t cp = -1;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                       static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (n <= 0) return {kRuneError, 1, false};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n), true};
}

Rune DecodeLastRune(std::string_view s) {
  // A sequence is at most four bytes; look back for its lead byte.
  std::size_t start = s.size() - 1;
  const std::size_t limit = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > limit && isContinuation(static_cast<unsigned char>(s[start])))
    --start;
  const Rune r = DecodeRune(s.substr(start));
  // The sequence found must reach the end exactly. With the arrow cut to E2 86, start is on E2 but
  // DecodeRune gives width 1, one byte short, so the last byte is reported alone.
  if (start + r.width != s.size()) return {kRuneError, 1, false};
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n =
      utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsMark(char32_t r) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

bool IsPrint(char32_t r) {
  // The ASCII space is in category Zs, which the switch below rejects, so it has to be accepted
  // here.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace tarnvel::text
