// The duration syntax shared by the duration codecs: "1h30m", "1.5s",
// "-2m", "0".
#ifndef TARNVEL_RECORDJAR_DECODE_DURATION_H_
#define TARNVEL_RECORDJAR_DECODE_DURATION_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::decode {

// data with white space dropped, ASCII digits and lower-case letters kept and
// every other code point lower-cased: "1H 30M" gives "1h30m".
std::string normaliseDuration(std::string_view data);

// Parses an optional sign and one or more numbers, each with an optional
// fraction and a unit ("ns", "us", "µs", "ms", "s", "m", "h"); a bare "0" is
// zero. Returns nothing for any other text or a value outside the 64-bit
// nanosecond range.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

// d rounded to the nearest whole second, halves away from zero. Values whose
// rounding would leave the 64-bit range are rounded towards zero instead.
std::chrono::nanoseconds roundToSeconds(std::chrono::nanoseconds d);

}  // namespace tarnvel::decode

#endif  // TARNVEL_RECORDJAR_DECODE_DURATION_H_
