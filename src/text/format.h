// Text forms of values that appear in logs and dumps: double-quoted escaped
// text, durations, binary digits, signed and padded decimals, object
// identities and truth values.
#ifndef TARNVEL_TEXT_FORMAT_H_
#define TARNVEL_TEXT_FORMAT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvel::text {

// Returns s in double quotes with backslash escapes: \a \b \f \n \r \t \v,
// \\ and \" for themselves; other non-printable ASCII as \xNN; non-printable
// code points as \uNNNN or \UNNNNNNNN; bytes that are not UTF-8 as \xNN (hex
// digits in lower case). Printable Unicode (letters, marks, numbers,
// punctuation, symbols, the ASCII space) is kept as it is.
// Example: Quote("a\tb\"") == R"("a\tb\"")".
std::string Quote(std::string_view s);

// Returns the duration as text with the largest unit first. From one second
// up: hours "h", minutes "m" and seconds "s", where seconds carry the
// fraction with trailing zeros trimmed and units above the largest non-zero
// one are left out ("1h0m5s", "4m59.998s", "2.5s"). Below one second one
// unit of "ms", "µs" (U+00B5) or "ns" with a trimmed fraction ("250ms",
// "1.5µs", "12ns"). Zero is "0s"; negative durations start with "-".
std::string FormatDuration(std::chrono::nanoseconds d);

// Returns the binary digits of value, padded with leading zeros to at least
// width digits: Binary(5, 8) == "00000101". Never truncates.
std::string Binary(uint64_t value, int width);

// Returns v in decimal with an explicit sign ("+0", "+12", "-3"), right-aligned
// in at least width columns with spaces: Signed(5, 4) == "  +5".
std::string Signed(int64_t v, int width);

// Returns v in decimal right-aligned in at least width columns with spaces:
// Padded(42, 5) == "   42".
std::string Padded(int64_t v, int width);

// Returns an object identity: "0x" and the address in lower-case hexadecimal
// ("0x0" for a null pointer).
std::string Pointer(const void* p);

// Returns "true" or "false".
std::string_view Bool(bool b);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_FORMAT_H_
