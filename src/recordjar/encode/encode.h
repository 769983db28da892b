// Encoders of record jar field values: typed values to the bytes stored in a
// Record, in the forms the decoders read back.
#ifndef TARNVEL_RECORDJAR_ENCODE_ENCODE_H_
#define TARNVEL_RECORDJAR_ENCODE_ENCODE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::encode {

// s with every white-space code point removed, upper-cased.
std::string Keyword(std::string_view s);

// The distinct non-empty keywords of list, sorted ascending by bytes, joined
// with single spaces.
std::string KeywordList(const std::vector<std::string>& list);

// "KEY<delimiter>VALUE" (or "KEY" alone when the value's keyword is empty)
// for every entry whose key is a non-empty keyword; sorted by bytes, joined
// with single spaces.
std::string PairList(const std::map<std::string, std::string>& pairs,
                     char32_t delimiter);

// The trimmed entries joined with "\n: ". Entries cannot hold ":".
std::string StringList(const std::vector<std::string>& list);

// "KEY<delimiter>text" (or "KEY" alone when the trimmed text is empty) for
// every entry whose key is a non-empty keyword; sorted by bytes, joined with
// "\n: ". Texts cannot hold ":".
std::string KeyedStringList(const std::map<std::string, std::string>& pairs,
                            char32_t delimiter);

// The duration rounded to whole seconds in compact form: "1h", "1h30m",
// "1h5s", "1m30s", "2m", "45s", "0s", negative with a leading "-".
std::string Duration(std::chrono::nanoseconds d);

// RFC 1123 in UTC with a numeric zone: "Tue, 01 Jun 2021 18:04:05 +0000".
// Fractions of a second are dropped.
std::string DateTime(std::chrono::system_clock::time_point t);

// s without surrounding white space.
std::string String(std::string_view s);

// "TRUE" or "FALSE".
std::string Boolean(bool b);

// Decimal digits, with a leading "-" when negative.
std::string Integer(std::int64_t i);

}  // namespace tarnvel::encode

#endif  // TARNVEL_RECORDJAR_ENCODE_ENCODE_H_
