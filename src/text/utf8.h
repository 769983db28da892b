// Strict UTF-8 decoding and encoding, and the few Unicode classes the text
// tools, the record jar codecs and the command parser need.
#ifndef TARNVEL_TEXT_UTF8_H_
#define TARNVEL_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvel::text {

// The code point that stands for bytes that are not UTF-8.
inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t value;     // kRuneError when the bytes do not decode
  std::size_t width;  // bytes consumed: 1 to 4; 1 for an undecodable byte
  bool valid;  // false when the first byte did not start a valid sequence
};

// Decodes the code point at the start of s. Overlong forms, surrogates, values
// above U+10FFFF and truncated sequences are invalid; an invalid start consumes
// exactly one byte, so that every byte of the input is visited once.
// REQUIRES: !s.empty()
Rune DecodeRune(std::string_view s);

// Decodes the code point that ends s, with the rules of DecodeRune. When the
// last bytes do not end a valid sequence, the result is the invalid last byte
// alone (width 1), so that walking backwards visits every byte once.
// REQUIRES: !s.empty()
Rune DecodeLastRune(std::string_view s);

// Appends the UTF-8 form of r to out.
// REQUIRES: r is a Unicode scalar value (not a surrogate, at most U+10FFFF).
void AppendRune(std::string& out, char32_t r);

// True for the Unicode White_Space property: tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085, U+00A0, and the Z categories.
bool IsSpace(char32_t r);

// True for combining marks (general category M: Mn, Mc, Me).
bool IsMark(char32_t r);

// True for code points shown as themselves in quoted text: letters, marks,
// numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_UTF8_H_
