// Turns a raw input line into the text the parser and the front end see.
#ifndef TARNVEL_TELNET_CLEAN_H_
#define TARNVEL_TELNET_CLEAN_H_

#include <string>
#include <string_view>

namespace tarnvel::telnet {

// Decodes line as UTF-8 and keeps every code point except: invalid sequences
// (U+FFFD), the C0 controls 0-31 (CR, LF, tab and escape among them) and the
// C1 controls 128-159. A backspace removes the last code point kept so far.
// DEL (127) is kept. A line of control characters only gives empty text.
std::string clean(std::string_view line);

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_CLEAN_H_
