/*
 * Writes typed values as field text that the decoders can read. Keys and keywords go through the
 * decoder's own Keyword, and durations and date-times through its rounding and formatting, so both
 * directions share one set of rules. The list and map encoders build their entries first and join
 * them last, with spaces or with a colon at the start of a new line.
 */
#include "recordjar/encode/encode.h"

#include <algorithm>
#include <set>

#include "recordjar/decode/datetime.h"
#include "recordjar/decode/decode.h"
#include "recordjar/decode/duration.h"
#include "text/format.h"
#include "text/space.h"
#include "text/utf8.h"

namespace tarnvel::encode {

namespace {

// Puts each entry after the first on its own line. The decoder splits at the colon and trims, so
// the newline and the space do not become part of an entry.
constexpr std::string_view kListJoin = "\n: ";

template <typename Strings>
std::string join(const Strings& parts, std::string_view sep) {
  std::string out;
  // A flag rather than a test for empty output, since the first part may itself be empty and still
  // needs a separator after it.
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out.append(sep);
    out.append(p);
    first = false;
  }
  return out;
}

void replaceFirst(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from);
  if (at == std::string::npos) return;
  std::string out(s, 0, at);
  out.append(to);
  out.append(s, at + from.size());
  s = std::move(out);
}

}  // namespace

std::string Keyword(std::string_view s) { return decode::Keyword(s); }

std::string KeywordList(const std::vector<std::string>& list) {
  std::set<std::string> distinct;
  for (const std::string& entry : list) {
    std::string k = Keyword(entry);
    // An entry of nothing but white space has an empty keyword, which would leave a stray space in
    // the joined text.
    if (!k.empty()) distinct.insert(std::move(k));
  }
  return join(distinct, " ");
}

std::string PairList(const std::map<std::string, std::string>& pairs,
                     char32_t delimiter) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : pairs) {
    std::string entry = Keyword(key);
    if (entry.empty()) continue;
    std::string v = Keyword(value);
    // The delimiter is left out along with an empty value; "HEAD" alone decodes to the same empty
    // value.
    if (!v.empty()) {
      text::AppendRune(entry, delimiter);
      entry.append(v);
    }
    entries.push_back(std::move(entry));
  }
  // The map is ordered by the keys as given, and upper-casing can change that order: "B" comes
  // before "a", but "A" before "B".
  std::sort(entries.begin(), entries.end());
  return join(entries, " ");
}

std::string StringList(const std::vector<std::string>& list) {
  // Views into list, which outlives them here, so trimming copies no text.
  std::vector<std::string_view> entries;
  entries.reserve(list.size());
  for (const std::string& entry : list)
    entries.push_back(text::TrimSpace(entry));
  return join(entries, kListJoin);
}

std::string KeyedStringList(const std::map<std::string, std::string>& pairs,
                            char32_t delimiter) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : pairs) {
    std::string entry = Keyword(key);
    if (entry.empty()) continue;
    std::string_view text = text::TrimSpace(value);
    // A key without text is written bare, as in PairList, but the text keeps its case and inner
    // spaces.
    if (!text.empty()) {
      text::AppendRune(entry, delimiter);
      entry.append(text);
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  return join(entries, kListJoin);
}

std::string Duration(std::chrono::nanoseconds d) {
  std::string s = text::FormatDuration(decode::roundToSeconds(d));
  // The order matters: "1h0m0s" becomes "1h0m" and then "1h". The other way round it would stop at
  // "1h0s". "1h0m5s" is touched by the second step alone and gives "1h5s".
  replaceFirst(s, "m0s", "m");
  replaceFirst(s, "h0m", "h");
  return s;
}

std::string DateTime(std::chrono::system_clock::time_point t) {
  // floor moves to the earlier second on both sides of the epoch; a plain cast would move times
  // before 1970 forward.
  return decode::formatRFC1123(std::chrono::floor<std::chrono::seconds>(t));
}

std::string String(std::string_view s) {
  return std::string(text::TrimSpace(s));
}

std::string Boolean(bool b) { return b ? "TRUE" : "FALSE"; }

std::string Integer(std::int64_t i) { return std::to_string(i); }

}  // namespace tarnvel::encode
