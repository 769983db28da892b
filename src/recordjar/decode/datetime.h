// RFC 1123 date-times as the date-time codecs read and write them:
// "Tue, 01 Jun 2021 18:04:05 +0000".
#ifndef TARNVEL_RECORDJAR_DECODE_DATETIME_H_
#define TARNVEL_RECORDJAR_DECODE_DATETIME_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::decode {

// How the zone of a date-time is written: "+0200" or "UTC".
enum class ZoneForm { kNumeric, kName };

// Parses "Www, DD Mmm YYYY HH:MM:SS" followed by a zone in the given form and
// returns the instant in UTC, whole seconds (a fraction after the seconds is
// accepted and dropped). Day and month names are matched without regard to
// case; the day of the week is not checked against the date. A zone name is
// "UTC", "GMT", "GMT" with a signed hour offset ("GMT+3"), or any other
// abbreviation of three to five letters, which is taken as UTC. Returns
// nothing when s has any other form or a field is out of range.
std::optional<std::chrono::sys_seconds> parseRFC1123(std::string_view s,
                                                     ZoneForm zone);

// t as RFC 1123 in UTC with a numeric zone: "Tue, 01 Jun 2021 18:04:05 +0000".
std::string formatRFC1123(std::chrono::sys_seconds t);

// t as "2021-06-01 18:04:05 +0000 UTC", the form log lines show it in.
std::string formatDefault(std::chrono::sys_seconds t);

}  // namespace tarnvel::decode

#endif  // TARNVEL_RECORDJAR_DECODE_DATETIME_H_
