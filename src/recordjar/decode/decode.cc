/*
 * Turns raw field bytes into typed values. The list and map decoders first cut the data into
 * pieces, at white space or at ":", and the map decoders then cut each piece at its first
 * separator code point. Names and keys pass through Keyword, so spellings that differ in case or
 * inner white space meet in one entry. Duration, DateTime, Boolean and Integer return a default
 * for input they reject, and the log line is the one sign of it that a caller gets.
 */
#include "recordjar/decode/decode.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <set>
#include <system_error>

#include "log/log.h"
#include "recordjar/decode/datetime.h"
#include "recordjar/decode/duration.h"
#include "text/format.h"
#include "text/space.h"
#include "text/unicode_case.h"
#include "text/utf8.h"

namespace tarnvel::decode {

using text::DecodeRune;
using text::IsSpace;
using text::Rune;
using text::TrimSpace;

namespace {

// The pieces of data between ":" bytes, empty ones included.
std::vector<std::string_view> splitList(std::string_view data) {
  std::vector<std::string_view> pieces;
  for (;;) {
    // The last piece has no colon after it: substr takes the whole rest when colon is npos, and
    // the loop ends there. Empty data thus gives one empty piece, and "a:" gives "a" and "".
    std::size_t colon = data.find(listSeparator);
    pieces.push_back(data.substr(0, colon));
    if (colon == std::string_view::npos) return pieces;
    data.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string Keyword(std::string_view data) {
  std::string kept;
  kept.reserve(data.size());
  for (std::size_t i = 0; i < data.size();) {
    const Rune r = DecodeRune(data.substr(i));
    // Copies the original bytes, not a re-encoded code point, so a malformed byte such as 0xFF
    // passes through unchanged.
    if (!IsSpace(r.value)) kept.append(data.substr(i, r.width));
    i += r.width;
  }
  return text::ToUpper(kept);
}

std::vector<std::string> KeywordList(std::string_view data) {
  // The set does both jobs, dropping repeats and sorting by bytes: "b a  B" leaves "A", "B".
  std::set<std::string> distinct;
  for (std::string_view piece : text::SplitSpace(data))
    distinct.insert(Keyword(piece));
  return {distinct.begin(), distinct.end()};
}

std::map<std::string, std::string> PairList(std::string_view data) {
  std::map<std::string, std::string> pairs;
  for (std::string_view piece : text::SplitSpace(data)) {
    // A leading "!" negates the name and is part of it, not a separator.
    const std::size_t from = piece.starts_with('!') ? 1 : 0;
    // The search skips the "!", so its result is shifted back to count from the start of piece.
    // For "!OPEN→X" it finds 4, which becomes 5; the name is "!OPEN" and the value starts 3 bytes
    // later, after the arrow.
    auto [at, size] = indexSeparator(piece.substr(from));
    at += from;
    std::string name = Keyword(piece.substr(0, at));
    if (name.empty()) continue;
    // Without a separator, at is the piece's length and size is 0, so this substr is empty and the
    // name maps to "". try_emplace leaves an existing entry alone, which is how the first of
    // repeated names wins.
    pairs.try_emplace(std::move(name), Keyword(piece.substr(at + size)));
  }
  return pairs;
}

std::vector<std::string> StringList(std::string_view data) {
  std::vector<std::string> list;
  for (std::string_view piece : splitList(data)) {
    piece = TrimSpace(piece);
    if (!piece.empty()) list.emplace_back(piece);
  }
  return list;
}

std::map<std::string, std::string> KeyedStringList(std::string_view data) {
  std::map<std::string, std::string> pairs;
  for (std::string_view piece : splitList(data)) {
    // Unlike PairList, a leading "!" gets no special treatment: it is the first separator, the key
    // before it is empty and the piece is skipped.
    auto [at, size] = indexSeparator(piece);
    std::string key = Keyword(piece.substr(0, at));
    if (key.empty()) continue;
    // Just the first separator cuts, so later ones stay in the text: "a→b→c" gives key "A" and
    // text "b→c".
    pairs.try_emplace(std::move(key), TrimSpace(piece.substr(at + size)));
  }
  return pairs;
}

std::chrono::nanoseconds Duration(std::string_view data) {
  // Normalising comes first because the parser knows lower-case units and no white space. The
  // warning below quotes data as it came in, not the normalised text.
  std::optional<std::chrono::nanoseconds> d =
      parseDuration(normaliseDuration(data));
  if (!d) {
    constexpr std::chrono::nanoseconds kDefault{0};
    log::Warnf("Duration field has invalid value {}, using default: {}",
                text::Quote(data), text::FormatDuration(kDefault));
    return kDefault;
  }
  return roundToSeconds(*d);
}

std::chrono::sys_seconds DateTime(std::string_view data) {
  std::string_view value = TrimSpace(data);
  if (auto t = parseRFC1123(value, ZoneForm::kNumeric)) return *t;
  if (auto t = parseRFC1123(value, ZoneForm::kName)) return *t;
  // The clock is read once, so the logged default and the returned value are the same instant.
  auto now = std::chrono::floor<std::chrono::seconds>(
      std::chrono::system_clock::now());
  log::Warnf("DateTime field has invalid value {}, using default: {}",
              text::Quote(data), formatDefault(now));
  return now;
}

bool Boolean(std::string_view data) {
  std::string_view value = TrimSpace(data);
  // A field that is present but blank counts as true, and nothing is logged.
  if (value.empty()) return true;
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (value == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (value == f) return false;
  log::Warnf("Boolean field has invalid value {}, using default: {}",
              text::Quote(value), false);
  return false;
}

std::int64_t Integer(std::string_view data) {
  // from_chars takes a "-" but not a "+"; the digits must follow the sign.
  std::string_view digits = data;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars would stop quietly at the first byte that is not a digit and accept the "5" of "5 "
  // or the "1" of "1_000". It would also take the "-5" left of "+-5". Checking every byte first
  // rules these out.
  const bool wellFormed =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
  std::int64_t value = 0;
  if (wellFormed) {
    // A negative number keeps its "-" because the lowest 64-bit value has a magnitude that does
    // not fit as a positive one.
    std::string_view number = negative ? data : digits;
    auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), value);
    // With the syntax already checked, the remaining failure is a number out of range, which is
    // replaced by the limit on its own side. Malformed input skips this block and reaches the
    // warning with value still 0.
    if (ec == std::errc()) return value;
    value = negative ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
  }
  log::Warnf("Integer field has invalid value {}, using default: {}",
              text::Quote(data), value);
  return value;
}

std::string String(std::string_view data) {
  return std::string(TrimSpace(data));
}

bool IsSeparator(char32_t r) {
  // These must be ruled out before the category lookup, where punctuation and spaces fall into the
  // default branch and would count as separators.
  if (r == '-' || r == '_' || IsSpace(r)) return false;
  // Just letters and decimal digits are listed, so other numbers such as "²" are separators, as
  // are symbols such as "→".
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return false;
    default:
      return true;
  }
}

// Positions count bytes, not code points, so callers can pass them straight to substr; at + size
// never exceeds b.size().
std::pair<std::size_t, std::size_t> indexSeparator(std::string_view b) {
  for (std::size_t i = 0; i < b.size();) {
    const Rune r = DecodeRune(b.substr(i));
    if (IsSeparator(r.value)) return {i, r.width};
    i += r.width;
  }
  return {b.size(), 0};
}

}  // namespace tarnvel::decode
