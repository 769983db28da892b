// Small string tools: a capital first letter and compacting commented
// regular-expression patterns.
#ifndef TARNVEL_TEXT_UTIL_H_
#define TARNVEL_TEXT_UTIL_H_

#include <string>
#include <string_view>

namespace tarnvel::text {

// Returns s with its first code point mapped to title case (for ASCII the same
// as upper case) and the rest unchanged: "NAME" stays "NAME", "name" becomes
// "Name". "" gives "". A first byte that does not start valid UTF-8 is left as
// it is.
std::string TitleFirst(std::string_view s);

// Returns pattern with its comments and layout removed, so that a regular
// expression can be written one element per line with "# comment" tails and
// compiled in its compact form. Removed are: white space followed by "#", one
// white-space character and the rest of that line; white space at the start
// of a line; a line feed together with the white space before it. White space
// is tab, line feed, form feed, carriage return and space. A "#" that is not
// followed by white space is kept (it may be part of the pattern).
// Safe to call at any time, including from other packages' start-up code.
std::string Uncomment(std::string_view pattern);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_UTIL_H_
