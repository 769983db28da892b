// Decoders of record jar field values: raw field bytes to typed values.
// No decoder fails; a value that cannot be understood is logged and replaced
// by a default.
#ifndef TARNVEL_RECORDJAR_DECODE_DECODE_H_
#define TARNVEL_RECORDJAR_DECODE_DECODE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnvel::decode {

// Separates the entries of string lists and keyed string lists.
inline constexpr char listSeparator = ':';

// The data with every white-space code point removed, upper-cased:
// " red  Ball " gives "REDBALL".
std::string Keyword(std::string_view data);

// The distinct keywords of the white-space separated pieces of data, sorted
// ascending by bytes.
std::vector<std::string> KeywordList(std::string_view data);

// Pieces "NAME<sep>VALUE" or "NAME" separated by white space, both sides made
// keywords. A leading "!" stays part of the name. Pieces with an empty name
// are skipped; of repeated names the first wins.
std::map<std::string, std::string> PairList(std::string_view data);

// The pieces of data between ":" separators, trimmed, empty ones dropped.
std::vector<std::string> StringList(std::string_view data);

// Pieces "KEY<sep>text" between ":" separators: the key made a keyword, the
// text trimmed. Pieces with an empty key are skipped; the first of repeated
// keys wins.
std::map<std::string, std::string> KeyedStringList(std::string_view data);

// A duration such as "1h30m", "90s" or "1H 30M", rounded to the nearest whole
// second (halves away from zero). An invalid value is logged and gives zero.
std::chrono::nanoseconds Duration(std::string_view data);

// An RFC 1123 date-time with a numeric zone ("Tue, 01 Jun 2021 18:04:05
// +0000") or a zone name ("... UTC"), as a UTC instant in whole seconds. An
// invalid value is logged and gives the current time.
std::chrono::sys_seconds DateTime(std::string_view data);

// "" and 1 t T TRUE true True are true; 0 f F FALSE false False are false;
// anything else is logged and gives false. data is trimmed first.
bool Boolean(std::string_view data);

// An optional sign and decimal digits, not trimmed. A syntax error is logged
// and gives zero; an out-of-range value is logged and gives the nearest
// 64-bit limit.
std::int64_t Integer(std::string_view data);

// The data without surrounding white space.
std::string String(std::string_view data);

// True for a code point that is not a letter, not a decimal digit, not white
// space and not "-" or "_".
bool IsSeparator(char32_t r);

// The byte position and byte length of the first separator in b, or
// (b.size(), 0) if there is none.
std::pair<std::size_t, std::size_t> indexSeparator(std::string_view b);

}  // namespace tarnvel::decode

#endif  // TARNVEL_RECORDJAR_DECODE_DECODE_H_
