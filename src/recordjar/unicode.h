// Unicode helpers shared by the record jar reader and the field codecs:
// white space, case mapping and trimming of UTF-8 text.
#ifndef TARNVEL_RECORDJAR_UNICODE_H_
#define TARNVEL_RECORDJAR_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvel::recordjar {

// One decoded code point and the number of bytes it took. An invalid or
// truncated sequence decodes as U+FFFD of size 1, so every byte of any input
// is visited exactly once.
struct Rune {
  char32_t value;
  std::size_t size;
};

// Decodes the code point starting at s[pos]. REQUIRES: pos < s.size().
Rune DecodeRune(std::string_view s, std::size_t pos);

// Decodes the code point ending at s[end - 1]. REQUIRES: 0 < end <= s.size().
Rune DecodeLastRune(std::string_view s, std::size_t end);

// Appends the UTF-8 form of r to out.
void AppendRune(std::string& out, char32_t r);

// True for code points with the Unicode White_Space property.
bool IsSpace(char32_t r);

// Upper- and lower-case every code point with the Unicode simple case
// mappings. Bytes that are not valid UTF-8 are copied unchanged.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// s without leading, trailing or surrounding Unicode white space. The result
// points into s.
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);
std::string_view TrimSpace(std::string_view s);

}  // namespace tarnvel::recordjar

#endif  // TARNVEL_RECORDJAR_UNICODE_H_
