#include "recordjar/recordjar.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "text/fold.h"
#include "text/space.h"
#include "text/unfold.h"
#include "text/unicode_case.h"
#include "text/utf8.h"
#include "text/util.h"

namespace tarnvel::recordjar {

namespace {

constexpr std::string_view comment = "//";
constexpr std::string_view rSeparator = "%%";
constexpr std::string_view fSeparator = ": ";
constexpr std::size_t fSeparatorLen = fSeparator.size();
constexpr int maxLineWidth = 78;

// Splits a line into an optional field name (group 1) and its data (group 2).
// It always matches. Latin-1 mode makes it work on bytes: it only looks at
// ASCII white space and ":", and bytes of other UTF-8 characters pass through
// untouched even when a line is not valid UTF-8.
constexpr std::string_view splitLineSource = R"(
  ^             # at the start of the line, optionally and preferably:
  (?:
    \s*         #   leading white space,
    ([^\s:]+)   #   a name without white space or colons,
    :           #   and its colon;
  )?
  \s*           # then any white space
  (.*?)         # and the data, everything else
  $             # up to the end of the line.
)";

const RE2& splitLine() {
  static const RE2* const re = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return new RE2(text::Uncomment(splitLineSource), options);
  }();
  return *re;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// What the reader is currently adding to.
enum class Current { kNone, kField, kFreeText };

// A record holding nothing but blank lines of free text carries no
// information; it comes from blank lines after the last "%%" of a file or
// between two separators, and would otherwise turn into an empty object.
bool holdsNothing(const Record& r) {
  if (r.empty()) return true;
  if (r.size() != 1) return false;
  auto it = r.find(kFreeTextKey);
  return it != r.end() &&
         it->second.find_first_not_of('\n') == std::string::npos;
}

void appendTo(Record& r, std::string_view key, std::string_view sep,
              std::string_view data) {
  auto [it, fresh] = r.try_emplace(std::string(key));
  if (!fresh) it->second.append(sep);
  it->second.append(data);
}

class Reader {
 public:
  explicit Reader(std::string_view freetext)
      : freetext_(text::ToUpper(freetext)) {}

  void Line(std::string_view raw) {
    std::string_view line = text::TrimRightSpace(raw);
    const bool startWS =
        !line.empty() && text::IsSpace(text::DecodeRune(line).value);
    re2::StringPiece groups[3];
    splitLine().Match(re2::StringPiece(line.data(), line.size()), 0,
                      line.size(), RE2::ANCHOR_BOTH, groups, 3);
    std::string name =
        text::ToUpper(std::string_view(groups[1].data(), groups[1].size()));
    std::string_view data(groups[2].data(), groups[2].size());
    const bool inFreeText = current_ == Current::kFreeText;

    if (name.empty() && !inFreeText && startsWith(data, comment)) return;
    if (name.empty() && data == rSeparator && !(inFreeText && startWS)) {
      EndRecord();
      current_ = Current::kNone;
      return;
    }
    if (!name.empty() && !inFreeText) {
      current_ = Current::kField;
      field_ = name;
    }
    if (!name.empty() || !data.empty() || inFreeText) {
      if (current_ == Current::kField) {
        appendTo(record_, field_, Space, data);
      } else {
        appendTo(record_, kFreeTextKey, LF, line);
        current_ = Current::kFreeText;
      }
      return;
    }
    if (current_ == Current::kNone)
      record_.try_emplace(std::string(kFreeTextKey));
    current_ = Current::kFreeText;
  }

  Jar Finish() {
    EndRecord();
    return std::move(jar_);
  }

 private:
  void EndRecord() {
    if (!holdsNothing(record_)) {
      mergeFreeText(record_, freetext_);
      jar_.push_back(std::move(record_));
    }
    record_.clear();
  }

  const std::string freetext_;
  Jar jar_;
  Record record_;
  Current current_ = Current::kNone;
  std::string field_;
};

// The name a field is written under: "NAME" and "name" become "Name".
std::string normalise(std::string_view name) {
  return text::TitleFirst(text::ToLower(name));
}

void appendPadding(std::string& out, std::size_t n) { out.append(n, ' '); }

// The lines of s folded to width, carriage returns removed.
std::vector<std::string_view> foldedLines(std::string& folded) {
  std::erase(folded, '\r');
  std::vector<std::string_view> lines;
  std::string_view rest = folded;
  for (;;) {
    std::size_t lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

void writeField(std::string& out, std::string_view name, std::string_view value,
                std::size_t maxFieldLen) {
  const int width = maxLineWidth - static_cast<int>(fSeparatorLen) -
                    static_cast<int>(maxFieldLen);
  std::string folded = text::Fold(value, width);
  std::vector<std::string_view> lines = foldedLines(folded);
  appendPadding(out, maxFieldLen - name.size());
  out.append(name);
  out.push_back(':');
  if (!lines.front().empty()) {
    out.append(Space);
    out.append(lines.front());
  }
  out.append(LF);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // An empty continuation line would be read back as the start of the
    // free text; the reader joins lines with a space anyway, so it adds
    // nothing to the value.
    if (text::TrimSpace(lines[i]).empty()) continue;
    appendPadding(
        out, startsWith(lines[i], fSeparator) ? maxFieldLen : maxFieldLen + 2);
    out.append(lines[i]);
    out.append(LF);
  }
}

void writeRecord(std::string& out, const Record& record,
                 std::string_view freetext,
                 const std::map<std::string, std::size_t, std::less<>>& order) {
  std::map<std::string, std::string_view, std::less<>> fields;
  std::size_t maxFieldLen = 0;
  for (const auto& [name, value] : record) {
    if (name.empty()) continue;
    std::string n = normalise(name);
    if (n != freetext) maxFieldLen = std::max(maxFieldLen, n.size());
    fields.insert_or_assign(std::move(n), value);
  }
  if (fields.empty()) return;

  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const auto& f : fields) names.push_back(f.first);
  constexpr std::size_t unlisted = std::numeric_limits<std::size_t>::max();
  auto position = [&](std::string_view n) {
    auto it = order.find(n);
    return it == order.end() ? unlisted : it->second;
  };
  // names is in byte order already; a stable sort by position keeps it so
  // for the names outside the order table.
  std::stable_sort(names.begin(), names.end(),
                   [&](std::string_view a, std::string_view b) {
                     return position(a) < position(b);
                   });

  for (std::string_view n : names) {
    if (n == freetext) continue;
    writeField(out, n, fields.find(n)->second, maxFieldLen);
  }
  if (auto it = fields.find(freetext); it != fields.end()) {
    if (fields.size() > 1) out.append(LF);
    std::string folded = text::Fold(text::Unfold(it->second), maxLineWidth);
    std::erase(folded, '\r');
    out.append(folded);
    out.append(LF);
  }
  out.append(rSeparator);
  out.append(LF);
}

}  // namespace

Jar Read(std::istream& in, std::string_view freetext) {
  Reader reader(freetext);
  std::string line;
  while (std::getline(in, line)) reader.Line(line);
  return reader.Finish();
}

void Write(const Jar& jar, std::ostream& out, std::string_view freetext,
           const std::vector<std::string>& ordering) {
  std::map<std::string, std::size_t, std::less<>> order;
  for (std::size_t i = 0; i < ordering.size(); ++i)
    order.insert_or_assign(normalise(ordering[i]), i);
  const std::string ft = normalise(freetext);
  std::string buf;
  for (const Record& record : jar) {
    buf.clear();
    writeRecord(buf, record, ft, order);
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  }
}

void mergeFreeText(Record& r, std::string_view freetext) {
  auto it = r.find(kFreeTextKey);
  if (it == r.end()) return;
  std::string text = std::move(it->second);
  r.erase(it);
  std::string& field = r[std::string(freetext)];
  if (!field.empty()) field.append(LF);
  field.append(text);
}

}  // namespace tarnvel::recordjar
