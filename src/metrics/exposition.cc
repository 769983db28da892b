/*
 * Renders a registry as Prometheus text by appending to one string. Expose walks the families
 * under the registry's lock, writes each header, and hands each series to histogramLines or
 * seriesLine. Sampled values are computed during that walk, so a sampler must not call back into
 * the same registry, whose mutex is not recursive.
 */
#include "metrics/exposition.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace tarnvel::metrics {
namespace {

std::string_view typeName(Kind k) {
  switch (k) {
    case Kind::kCounter:
      return "counter";
    case Kind::kGauge:
      return "gauge";
    case Kind::kHistogram:
      return "histogram";
  }
  return "untyped";
}

// HELP text escapes backslash and line feed.
std::string escapeHelp(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      // A raw line feed would end the HELP line early and leave the rest to be parsed as a line of
      // its own.
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string number(double v) {
  // fmt would print "nan" and "inf"; the format spells them NaN, +Inf and -Inf.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Prints the shortest text that reads back as the same double: 7.0 becomes 7.
  return fmt::format("{}", v);
}

// "{a="1"}" from the series' labels and one more, either possibly empty.
std::string braces(std::string_view labels, std::string_view more = {}) {
  if (labels.empty() && more.empty()) return {};
  // Doubled braces are literal ones in fmt, so the three on each side are one printed brace plus
  // the placeholder.
  if (labels.empty()) return fmt::format("{{{}}}", more);
  if (more.empty()) return fmt::format("{{{}}}", labels);
  return fmt::format("{{{},{}}}", labels, more);
}

void histogramLines(std::string& out, std::string_view name, const Series& s) {
  // One snapshot feeds all the lines, so the +Inf bucket and _count agree even while other threads
  // observe.
  const Histogram::Snapshot snap = s.histogram->Read();
  for (std::size_t i = 0; i < Histogram::kBounds.size(); ++i) {
    out += fmt::format(
        "{}_bucket{} {}\n", name,
        braces(s.labels, fmt::format("le=\"{}\"", Histogram::kBounds[i])),
        snap.cumulative[i]);
  }
  const std::uint64_t count = snap.cumulative.back();
  out += fmt::format("{}_bucket{} {}\n", name, braces(s.labels, "le=\"+Inf\""),
                     count);
  out += fmt::format("{}_sum{} {}\n", name, braces(s.labels),
                     number(snap.sumSeconds));
  out += fmt::format("{}_count{} {}\n", name, braces(s.labels), count);
}

void seriesLine(std::string& out, std::string_view name, const Series& s) {
  std::string value;
  if (s.counter) {
    // Formatted as an integer, so counts above 2^53 keep their last digits.
    value = fmt::format("{}", s.counter->Value());
  } else if (s.gauge) {
    value = fmt::format("{}", s.gauge->Value());
  } else if (s.sample) {
    value = number(s.sample());
  } else {
    // An empty sampler leaves the series without a line; calling it would throw.
    return;
  }
  out += fmt::format("{}{} {}\n", name, braces(s.labels), value);
}

}  // namespace

std::string Expose(const Registry& registry) {
  std::string out;
  registry.Visit([&](const Family& f) {
    out += fmt::format("# HELP {} {}\n", f.name, escapeHelp(f.help));
    out += fmt::format("# TYPE {} {}\n", f.name, typeName(f.kind));
    for (const Series& s : f.series) {
      if (s.histogram) {
        histogramLines(out, f.name, s);
      } else {
        seriesLine(out, f.name, s);
      }
    }
  });
  return out;
}

}  // namespace tarnvel::metrics
