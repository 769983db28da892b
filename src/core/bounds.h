// The ranges of the numbers that zone and player files set, and the
// arithmetic that keeps the game's sums of them inside 64 bits.
#ifndef TARNVEL_CORE_BOUNDS_H_
#define TARNVEL_CORE_BOUNDS_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tarnvel::core {

// A closed range of values.
struct Bound {
  int64_t least;
  int64_t most;

  constexpr bool Holds(int64_t v) const { return v >= least && v <= most; }
  // Returns v when the range holds it, else the nearer end.
  constexpr int64_t Clamp(int64_t v) const {
    return std::clamp(v, least, most);
  }

  friend constexpr bool operator==(const Bound&, const Bound&) = default;
};

// Every number a game-object record can set, and the range Unmarshal loads
// it into. A value outside its range is logged with the file, the record
// and the field, and replaced by the nearer end; a value inside loads as it
// is written. The ranges are wide enough for any world a builder means and
// narrow enough that no sum or timer deadline the game forms from them can
// leave 64 bits:
//
//   hit points   HEALTH CURRENT, MAXIMUM, RESTORE           0 to 1000000
//   event times  AFTER, JITTER, DUE_IN of ACTION, CLEANUP,   0 to 365 days
//                RESET and HEALTH; RESET, JITTER of DOOR
//   slot counts  each count of BODY, HOLDABLE, WEARABLE,     0 to 100
//                WIELDABLE
//
// Negative times and counts mean nothing to the game: they load as 0.
inline constexpr Bound kHitPoints{0, 1'000'000};
inline constexpr Bound kEventTime{0, int64_t{365} * 24 * 3600 * 1'000'000'000};
inline constexpr Bound kSlotCount{0, 100};

// The range of an account's creation time, the CREATED of a player file's
// header, in whole seconds since 1970: from 1970-01-01 to 2262-04-11
// 23:47:16 UTC, the span that Int[Created] holds in nanoseconds.
inline constexpr Bound kCreatedSeconds{
    0, std::numeric_limits<int64_t>::max() / 1'000'000'000};

// Returns created as nanoseconds since 1970 (Int[Created]), brought into
// kCreatedSeconds; a time outside is logged, naming file (the player file,
// for the log only), and clamped.
int64_t CreatedNanos(std::chrono::sys_seconds created, std::string_view file);

// Returns a + b, or the 64-bit limit on the side it overflows.
constexpr int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max()
               : std::numeric_limits<int64_t>::min();
}

// Returns a - b, or the 64-bit limit on the side it overflows.
constexpr int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max()
               : std::numeric_limits<int64_t>::min();
}

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_BOUNDS_H_
