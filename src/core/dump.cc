/*
 * Draws a thing and all it holds as a text tree, appended depth first to one string. dump writes
 * the head line and the sections of fields, then dumpAll calls dump again for the things in Who,
 * In and Out with a longer indent. An entry must know whether it is the last of its level, since
 * that picks both its own branch and the bar or blank drawn beneath it. Long texts go through
 * simpleFold, and references are named but not followed.
 */
#include "core/dump.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "core/clock.h"
#include "recordjar/decode/datetime.h"
#include "text/format.h"
#include "text/space.h"

namespace tarnvel::core {

namespace {

constexpr std::string_view kTypeTag = "*core.Thing";

// Shown in place of an account's password hash and salt: a dump reaches the
// administrator's screen and the log, and neither should carry what an
// offline attack on the password starts from.
constexpr std::string_view kHidden = "(hidden)";

// dumpAs asks this before it folds or quotes a value, so neither the text nor its length shows.
bool secret(AsKey k) { return k == AsKey::Password || k == AsKey::Salt; }

// Branch for the entry's own line: "|- " while siblings follow, "`- " for the last one.
std::string_view item(bool last) { return tree[last ? 1 : 0].item; }
// Prefix for the lines below an entry: "|  " carries the bar down to the next sibling, three
// blanks end it.
std::string_view cont(bool last) { return tree[last ? 1 : 0].continuation; }

// Durations are shown to the millisecond.
std::string millis(int64_t nanos) {
  // Integer division drops the rest: 299998765432 becomes 299998000000, shown as 4m59.998s.
  return text::FormatDuration(
      std::chrono::nanoseconds(nanos / 1'000'000 * 1'000'000));
}

// "Mar  5 14:02:09" in UTC.
std::string stamp(int64_t unixNanos) {
  const time_t secs = time_t(unixNanos / 1'000'000'000);
  struct tm tm {};
  // gmtime_r fills the local tm, where gmtime would share one static buffer.
  gmtime_r(&secs, &tm);
  char buf[32];
  const size_t n = strftime(buf, sizeof buf, "%b %e %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string rfc1123(int64_t unixNanos) {
  // floor rounds toward the past, so an instant before 1970 with a fraction does not slip into the
  // following second.
  return decode::formatRFC1123(std::chrono::floor<std::chrono::seconds>(
      std::chrono::sys_time<std::chrono::nanoseconds>(
          std::chrono::nanoseconds(unixNanos))));
}

// One writer of the lines of a thing's fields, each under the indent.
class Lines {
 public:
  // Keeps a reference to w, which must outlive this object. It buffers nothing, so dump can let
  // nested dumps append to the same string between two calls of Line.
  Lines(std::string& w, std::string indent)
      : w_(w), indent_(std::move(indent)) {}

  template <typename... Texts>
  void Line(const Texts&... texts) {
    w_.append(indent_);
    (w_.append(std::string_view(texts)), ...);
    w_.push_back('\n');
  }

  const std::string& indent() const { return indent_; }

 private:
  std::string& w_;
  std::string indent_;
};

// A text shown with the value it stands for, or the plain number.
std::string intValue(std::string_view name, int64_t v) {
  std::string shown;
  // Zero skips the conversions and prints plainly; as a time it would read as a date in 1970.
  if (v != 0) {
    if (name.ends_with("After") || name.ends_with("Jitter") ||
        name.ends_with("DueIn")) {
      shown = millis(v);
    } else if (name.ends_with("DueAt")) {
      shown = stamp(v);
    } else if (name.ends_with("Created")) {
      shown = rfc1123(v);
    }
  }
  // Still empty for a zero or for a name with none of these endings, as in "HealthCurrent: 7".
  if (shown.empty()) return fmt::format("{}: {}", name, v);
  return fmt::format("{}: {} ({})", name, shown, v);
}

void dumpAs(const Thing& t, Lines& out, int width) {
  out.Line(item(false), "As - len: ", std::to_string(t.As.size()));
  size_t n = 0;
  for (const auto& [k, v] : t.As) {
    // Counted before the secret check, so a hidden entry in last place still gets the closing
    // branch.
    const bool last = ++n == t.As.size();
    std::string_view name = NameOf(k);
    if (secret(k)) {
      out.Line(cont(false), item(last), "[", text::Padded(int(k), 2), "] ",
               name, ": ", kHidden);
      continue;
    }
    // The 13 columns are two branches of 3, the bracketed key with its blank (5) and the colon
    // with its blank (2). For Description at indent 3 and width 80 this leaves 80 - 3 - 11 - 13 =
    // 53.
    const int room = width - int(out.indent().size()) - int(name.size()) - 13;
    auto lines = simpleFold(v, room);
    out.Line(cont(false), item(last), "[", text::Padded(int(k), 2), "] ", name,
             ": ", text::Quote(lines[0]));
    // The key takes 5 columns and the colon with its blank 2, so wrapped lines start exactly under
    // the opening quote.
    const std::string under(name.size() + 7, ' ');
    for (size_t i = 1; i < lines.size(); ++i) {
      out.Line(cont(false), cont(last), under, lines[i]);
    }
  }
}

// Goes one level deeper than dumpAs: last belongs to the list and lastElement to the text within
// it, and wrapped lines need the prefixes of both. An empty list shows just its name.
void dumpAny(const Thing& t, Lines& out, int width) {
  out.Line(item(false), "Any - len: ", std::to_string(t.Any.size()));
  size_t n = 0;
  for (const auto& [k, list] : t.Any) {
    const bool last = ++n == t.Any.size();
    out.Line(cont(false), item(last), NameOf(k), ":");
    for (size_t kk = 0; kk < list.size(); ++kk) {
      const bool lastElement = kk + 1 == list.size();
      auto lines = simpleFold(list[kk], width - int(out.indent().size()) - 10);
      out.Line(cont(false), cont(last), item(lastElement), "[",
               text::Padded(int64_t(kk), 2), "] ", lines[0]);
      for (size_t i = 1; i < lines.size(); ++i) {
        out.Line(cont(false), cont(last), cont(lastElement), "     ", lines[i]);
      }
    }
  }
}

void dumpEvents(const Thing& t, Lines& out) {
  out.Line(item(false), "Events - len: ", std::to_string(t.Event.size()));
  // Read once, so all timers of this thing are measured from the same instant.
  const int64_t now = Now();
  size_t n = 0;
  for (const auto& [k, timer] : t.Event) {
    const bool last = ++n == t.Event.size();
    // The times of an event are kept in Int, under keys derived from the event kind and an offset.
    const int64_t at = t.Int[EventInt(k, DueAtOffset)];
    const int64_t in = t.Int[EventInt(k, DueInOffset)];
    std::string dueAt = "-", dueIn = "-";
    if (at >= 1) {
      dueAt = stamp(at);
      dueIn = millis(at - now);
    }
    // A stored remaining time replaces the one computed from the due time. With neither set, both
    // columns stay "-".
    if (in > 0) dueIn = millis(in);
    out.Line(cont(false), item(last), NameOf(k), ": ",
             text::Pointer(timer.get()), ", at: ", dueAt, ", in: ", dueIn);
  }
}

void dumpInt(const Thing& t, Lines& out) {
  out.Line(item(false), "Int - len: ", std::to_string(t.Int.size()));
  size_t n = 0;
  for (const auto& [k, v] : t.Int) {
    const bool last = ++n == t.Int.size();
    out.Line(cont(false), item(last), intValue(NameOf(k), v));
  }
}

void dumpRef(const Thing& t, Lines& out) {
  out.Line(item(false), "Ref - len: ", std::to_string(t.Ref.size()));
  size_t n = 0;
  for (const auto& [k, weak] : t.Ref) {
    const bool last = ++n == t.Ref.size();
    const std::string key =
        fmt::format("[{}] {}: ", text::Padded(int(k), 2), NameOf(k));
    // The target is named, not dumped: two locations with exits to each other would otherwise
    // recurse without end. The lock keeps the target alive while its line is written.
    if (ThingPtr r = weak.lock()) {
      out.Line(cont(false), item(last), key, r->UID(), " (", r->As[AsKey::Name],
               ")");
    } else {
      out.Line(cont(false), item(last), key, "nil");
    }
  }
}

void dumpAll(const Things& things, std::string& w, int width,
             const std::string& indent) {
  size_t n = 0;
  for (const auto& [uid, x] : things) {
    dump(*x, w, width, indent, ++n == things.size());
  }
}

}  // namespace

void dump(const Thing& t, std::string& w, int width, std::string_view indent,
          bool last) {
  w.append(indent);
  w.append(fmt::format("{}{} {} - {} ({})\n", item(last), text::Pointer(&t),
                       kTypeTag, t.UID(), t.As[AsKey::Name]));
  // The head line uses the caller's indent; everything below it also gets the continuation of this
  // thing's own branch.
  Lines out(w, std::string(indent) + std::string(cont(last)));
  out.Line(item(false), "Is - ", text::Binary(uint32_t(t.Is), 32), " (",
           setNames(t.Is), ")");
  dumpAs(t, out, width);
  dumpAny(t, out, width);
  dumpEvents(t, out);
  dumpInt(t, out);
  dumpRef(t, out);
  const std::string& in = out.indent();
  out.Line(item(false), "Who - len: ", std::to_string(t.Who.size()));
  dumpAll(t.Who, w, width, in + std::string(cont(false)));
  out.Line(item(false), "In - len: ", std::to_string(t.In.size()));
  dumpAll(t.In, w, width, in + std::string(cont(false)));
  // Out closes the tree, hence item(true) here and cont(true) for its contents. A section added
  // after it would have to take over both.
  out.Line(item(true), "Out - len: ", std::to_string(t.Out.size()));
  dumpAll(t.Out, w, width, in + std::string(cont(true)));
}

std::vector<std::string> simpleFold(std::string_view s, int width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : text::SplitSpace(s)) {
    // The 1 is the blank before the word. With width 3, "b" joins "a" since 1 + 1 + 1 is 3, but
    // "c" would need 5 and starts a new line. A width of zero or less puts each word on its own
    // line after an empty first one.
    if (width < int(word.size() + line.size() + 1)) {
      lines.push_back(std::move(line));
      // A moved-from string has unspecified contents, so it is cleared before reuse.
      line.clear();
    }
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  // Pushed even when empty, so that dumpAs and dumpAny can read lines[0] unchecked.
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace tarnvel::core
