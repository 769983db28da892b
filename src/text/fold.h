// Word wrapping of terminal text that may hold ANSI control sequences.
#ifndef TARNVEL_TEXT_FOLD_H_
#define TARNVEL_TEXT_FOLD_H_

#include <string>
#include <string_view>

namespace tarnvel::text {

// Returns in word-wrapped so that no line holds more than width visible
// characters, except a single word longer than width, which stands on a line
// of its own. Every line break in the result, old or new, is "\r\n".
//
// What takes no width: control sequences introduced by ESC "[" up to and
// including their final byte, combining marks, UTF-8 continuation bytes and
// DEL. Everything else counts as one character, including a carriage return
// in the input, a lone ESC and an undecodable byte.
//
// Spaces at the start of a line (and right after a U+2420 SYMBOL FOR SPACE)
// are indentation: copied one for one and never a place to break. Elsewhere
// a run of spaces collapses to one space, at which a line may break; the
// spaces at a break vanish. U+2420 is written as a plain space at which the
// line never breaks. Trailing spaces of the result go, unless the last line
// holds nothing but indentation.
//
// width <= 0 means no limit. Any bytes are accepted; the result is never
// more than twice the length of in.
std::string Fold(std::string_view in, int width);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_FOLD_H_
