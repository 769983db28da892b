/*
 * Converts between date-time text and seconds in UTC. parseRFC1123 takes the text apart from the
 * front with a Scanner, hands what is left to the zone function that the ZoneForm selects, and
 * subtracts the resulting offset. The zone itself is not kept, so both format functions write UTC,
 * from fields that calendar computes. Malformed text gives nullopt.
 */
#include "recordjar/decode/datetime.h"

#include <fmt/chrono.h>

#include <array>
#include <cctype>
#include <ctime>

namespace tarnvel::decode {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Consumes the text of a date-time from the front, one element at a time.
class Scanner {
 public:
  // Holds only a view, so the text must outlive the scanner. A step that fails consumes nothing.
  explicit Scanner(std::string_view s) : s_(s) {}

  bool Literal(std::string_view lit) {
    if (!s_.starts_with(lit)) return false;
    s_.remove_prefix(lit.size());
    return true;
  }

  // Index of the three-letter name at the front among names, matched
  // without regard to ASCII case.
  template <std::size_t N>
  std::optional<int> Name(const std::array<std::string_view, N>& names) {
    if (s_.size() < 3) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
      bool same = true;
      for (std::size_t j = 0; j < 3; ++j)
        same =
            same && std::tolower(static_cast<unsigned char>(s_[j])) ==
                        std::tolower(static_cast<unsigned char>(names[i][j]));
      if (same) {
        s_.remove_prefix(3);
        return static_cast<int>(i);
      }
    }
    return std::nullopt;
  }

  // Exactly n decimal digits.
  std::optional<int> Digits(std::size_t n) {
    // Callers ask for at most four digits, so v cannot overflow.
    if (s_.size() < n) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s_[i]))) return std::nullopt;
      v = v * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(n);
    return v;
  }

  // A fraction of a second: "." or "," and digits; nothing when absent.
  bool SkipFraction() {
    if (s_.empty() || (s_[0] != '.' && s_[0] != ',')) return true;
    std::size_t i = 1;
    while (i < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i])))
      ++i;
    // A separator without a digit is an error, unlike an absent fraction. Digits that are present
    // are dropped, so 05.999 counts as 5 seconds.
    if (i == 1) return false;
    s_.remove_prefix(i);
    return true;
  }

  std::string_view Rest() const { return s_; }

 private:
  std::string_view s_;
};

// Offset east of UTC in seconds of "+hhmm" / "-hhmm".
std::optional<int> numericZone(std::string_view z) {
  // The fixed length means the two Digits calls use up the whole text. "-0330" gives 3 * 3600 + 30
  // * 60 = 12600, returned as -12600.
  if (z.size() != 5 || (z[0] != '+' && z[0] != '-')) return std::nullopt;
  Scanner sc(z.substr(1));
  auto hh = sc.Digits(2);
  auto mm = sc.Digits(2);
  if (!hh || !mm || *hh > 23 || *mm > 59) return std::nullopt;
  int offset = *hh * 3600 + *mm * 60;
  return z[0] == '-' ? -offset : offset;
}

bool allUpper(std::string_view z) {
  for (char c : z)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// Offset east of UTC in seconds of a zone abbreviation.
std::optional<int> namedZone(std::string_view z) {
  // Plain "GMT" is left to the abbreviation rule below. "GMT+3" gives 10800 and "GMT-11" gives
  // -39600; "GMT+123" fails because a digit remains after two are read.
  if (z.starts_with("GMT") && z.size() > 3) {
    std::string_view h = z.substr(3);
    if (h[0] != '+' && h[0] != '-') return std::nullopt;
    Scanner sc(h.substr(1));
    auto hours = h.size() == 2 ? sc.Digits(1) : sc.Digits(2);
    if (!hours || !sc.Rest().empty() || *hours > 14) return std::nullopt;
    return (h[0] == '-' ? -1 : 1) * *hours * 3600;
  }
  // No table of zones is consulted: three to five capitals, "EST" as well as "UTC", count as
  // offset 0.
  if (z.size() >= 3 && z.size() <= 5 && allUpper(z)) return 0;
  return std::nullopt;
}

// t as calendar fields in UTC. The civil calendar of std::chrono covers
// every year a date-time field can hold; a conversion through time_t or the
// system clock's nanoseconds would not.
std::tm calendar(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  // floor rather than truncation keeps the time of day non-negative before 1970: -1 second becomes
  // 23:59:59 on 31 December 1969. The type is qualified because days already names the variable
  // here.
  const sys_days days = floor<std::chrono::days>(t);
  const year_month_day date{days};
  const hh_mm_ss<seconds> time{t - days};
  // tm counts years from 1900 and months from 0. tm_yday stays 0, so a format that prints the day
  // of the year would need it set.
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_wday = static_cast<int>(weekday{days}.c_encoding());
  tm.tm_hour = static_cast<int>(time.hours().count());
  tm.tm_min = static_cast<int>(time.minutes().count());
  tm.tm_sec = static_cast<int>(time.seconds().count());
  return tm;
}

}  // namespace

// The layout is strict: a two-digit day, single spaces and a four-digit year. The weekday must be
// a known name but is not compared with the date.
std::optional<std::chrono::sys_seconds> parseRFC1123(std::string_view s,
                                                     ZoneForm zone) {
  using namespace std::chrono;
  Scanner sc(s);
  if (!sc.Name(kWeekdays) || !sc.Literal(", ")) return std::nullopt;
  auto day = sc.Digits(2);
  if (!day || !sc.Literal(" ")) return std::nullopt;
  auto month = sc.Name(kMonths);
  if (!month || !sc.Literal(" ")) return std::nullopt;
  auto year = sc.Digits(4);
  if (!year || !sc.Literal(" ")) return std::nullopt;
  auto hh = sc.Digits(2);
  if (!hh || !sc.Literal(":")) return std::nullopt;
  auto mm = sc.Digits(2);
  if (!mm || !sc.Literal(":")) return std::nullopt;
  auto ss = sc.Digits(2);
  if (!ss || !sc.SkipFraction() || !sc.Literal(" ")) return std::nullopt;
  // The zone functions get all the remaining text, so anything trailing after the zone makes the
  // parse fail.
  std::optional<int> offset = zone == ZoneForm::kNumeric
                                  ? numericZone(sc.Rest())
                                  : namedZone(sc.Rest());
  if (!offset) return std::nullopt;

  year_month_day date{std::chrono::year{*year},
                      std::chrono::month{static_cast<unsigned>(*month + 1)},
                      std::chrono::day{static_cast<unsigned>(*day)}};
  // This must come before the conversion, where 30 February would otherwise roll over into March.
  // A leap second written as 60 is refused too.
  if (!date.ok() || *hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
  // Offsets are east of UTC, so they are subtracted: 15:04:05 -0700 has offset -25200 and becomes
  // 22:04:05 UTC.
  return sys_days{date} + hours{*hh} + minutes{*mm} + seconds{*ss} -
         seconds{*offset};
}

// The literal +0000 is right because calendar yields UTC fields. For years 1000 to 9999,
// parseRFC1123 reads the result back with ZoneForm::kNumeric.
std::string formatRFC1123(std::chrono::sys_seconds t) {
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} +0000", calendar(t));
}

std::string formatDefault(std::chrono::sys_seconds t) {
  return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000 UTC", calendar(t));
}

}  // namespace tarnvel::decode
