/*
 * Reads duration text and rounds the result to seconds. Callers with free-form text run
 * normaliseDuration first, because parseDuration accepts lower-case units and no white space. The
 * parser adds up an unsigned magnitude in 128 bits, checks it against the 64-bit range after each
 * number, and applies the sign at the end.
 */
#include "recordjar/decode/duration.h"

#include <cstdint>
#include <limits>

#include "text/unicode_case.h"
#include "text/utf8.h"

namespace tarnvel::decode {

namespace {

// Wide enough for any number of any unit before the range check.
__extension__ typedef unsigned __int128 Wide;

// 2^63, the magnitude of the lowest 64-bit value and one more than the highest, so it is valid
// just for negative durations.
constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;

// Nanoseconds per unit, or 0 for an unknown unit.
std::uint64_t unitScale(std::string_view unit) {
  if (unit == "ns") return 1;
  // U+00B5 MICRO SIGN and U+03BC GREEK SMALL LETTER MU (what an upper-cased
  // and lower-cased micro sign becomes).
  if (unit == "us" || unit == "\u00B5s" || unit == "\u03BCs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return 60'000'000'000;
  if (unit == "h") return 3'600'000'000'000;
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string normaliseDuration(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size();) {
    const text::Rune r = text::DecodeRune(data.substr(i));
    std::string_view bytes = data.substr(i, r.width);
    i += r.width;
    if (text::IsSpace(r.value)) continue;
    if ((r.value >= '0' && r.value <= '9') ||
        (r.value >= 'a' && r.value <= 'z')) {
      out.append(bytes);
    } else {
      out.append(text::ToLower(bytes));
    }
  }
  return out;
}

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit. The sign is already gone, so "-0" and "+0" pass
  // as well.
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) return std::nullopt;

  Wide total = 0;
  while (!s.empty()) {
    // The whole part, saturated once it cannot fit any more.
    Wide whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      whole = whole * 10 + static_cast<unsigned>(s[i] - '0');
      // Pinning the value just above the limit stops a long run of digits from overflowing even
      // 128 bits, and still leaves it large enough to be refused below.
      if (whole > kMaxMagnitude) whole = kMaxMagnitude + 1;
    }
    bool digits = i > 0;
    // The fraction, kept to 18 digits: finer than a nanosecond of any unit.
    Wide fraction = 0, scale = 1;
    if (i < s.size() && s[i] == '.') {
      for (++i; i < s.size() && isDigit(s[i]); ++i) {
        digits = true;
        // Digits past the eighteenth are read but ignored, so fraction and scale stay bounded. For
        // "1.5h", fraction is 5 and scale is 10, which adds half of the unit to the whole hour.
        if (scale < 1'000'000'000'000'000'000ULL) {
          fraction = fraction * 10 + static_cast<unsigned>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    // One side of the point is enough: "5.s" and ".5s" pass, ".s" does not.
    if (!digits) return std::nullopt;
    // The unit runs up to the next digit or point, so a sign further in becomes part of it:
    // "1h-5m" yields the unknown unit "h-" and is refused.
    std::size_t u = i;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    const std::uint64_t unit = unitScale(s.substr(i, u - i));
    if (unit == 0) return std::nullopt;
    s.remove_prefix(u);
    if (whole > kMaxMagnitude) return std::nullopt;
    // Multiplying before dividing keeps the fraction's precision; what remains below a nanosecond
    // is cut off. With whole at most 2^63 and the largest unit below 2^42, the products fit in 128
    // bits.
    total += whole * unit + fraction * unit / scale;
    if (total > kMaxMagnitude) return std::nullopt;
  }
  if (!negative && total == kMaxMagnitude) return std::nullopt;
  const auto magnitude = static_cast<std::uint64_t>(total);
  // Negating as unsigned wraps instead of overflowing, so a magnitude of 2^63 becomes the lowest
  // 64-bit value.
  std::int64_t ns = negative ? static_cast<std::int64_t>(0 - magnitude)
                             : static_cast<std::int64_t>(magnitude);
  return std::chrono::nanoseconds{ns};
}

std::chrono::nanoseconds roundToSeconds(std::chrono::nanoseconds d) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t ns = d.count();
  std::int64_t seconds = ns / kSecond;
  const std::int64_t rest = ns % kSecond;
  // Division truncates towards zero and the remainder takes the sign of d, so at most one of these
  // two steps applies: -1.5s gives -1 with a rest of -0.5s, then -2.
  if (rest >= kSecond / 2) ++seconds;
  if (rest <= -kSecond / 2) --seconds;
  constexpr std::int64_t kMaxSeconds =
      std::numeric_limits<std::int64_t>::max() / kSecond;
  // The range ends at about 9223372036.85 seconds. Rounding that up would give a count that
  // overflows when the return converts it back to nanoseconds.
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  if (seconds < -kMaxSeconds) seconds = -kMaxSeconds;
  return std::chrono::seconds{seconds};
}

}  // namespace tarnvel::decode
