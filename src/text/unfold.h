// Joining hand-wrapped lines back into paragraphs.
#ifndef TARNVEL_TEXT_UNFOLD_H_
#define TARNVEL_TEXT_UNFOLD_H_

#include <string>
#include <string_view>

namespace tarnvel::text {

// Returns in with the line breaks inside paragraphs replaced by single spaces
// and the trailing white space of every line removed. A line break stays when
// the line before it is empty (a blank line between paragraphs) or when the
// line after it starts with white space (an indented line keeps its
// indentation), judged after any SGR sequences (ESC "[" digits or ";" "m") at
// its start. White space is the Unicode White_Space property.
// "one\ntwo\n\nthree\n  four" gives "one two\n\nthree\n  four". Bytes that
// are not UTF-8 are kept as they are. Unfold("") is "".
std::string Unfold(std::string_view in);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_UNFOLD_H_
