// The server's one line logger: every line goes to standard error, whole.
#ifndef TARNVEL_LOG_LOG_H_
#define TARNVEL_LOG_LOG_H_

#include <fmt/format.h>

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarnvel::log {

// kLong: "2006/01/02 15:04:05.000000 file.cc:12: text" (UTC, microseconds,
// the caller's file and line). kShort: "2006/01/02 15:04:05 text" (UTC).
enum class Format { kLong, kShort };

// Switches the format of every following line. Safe from any thread.
void SetFormat(Format format);
Format CurrentFormat();

// Writes one line: the prefix of the current format, then text, then a line
// feed unless text already ends with one. Safe from any thread; lines from
// different threads never interleave.
void Line(std::string_view text,
          std::source_location where = std::source_location::current());

// A format string that also records where the logging call is.
template <typename... Args>
struct FormatAt {
  template <typename S>
  consteval FormatAt(const S& s, std::source_location l =
                                     std::source_location::current())
      : format(s), where(l) {}
  fmt::format_string<Args...> format;
  std::source_location where;
};

// Formats with fmt and writes one line, as Line does.
template <typename... Args>
void Printf(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Line(fmt::format(f.format, std::forward<Args>(args)...), f.where);
}

// Formats a format string known only at run time; used by wrappers that add
// a prefix (a client's or actor's UID) to the caller's format.
void Vprintf(std::string_view format, fmt::format_args args,
             std::source_location where = std::source_location::current());

// Replaces the destination of finished lines (standard error by default).
// Passing an empty function restores standard error. Tests capture the log
// with it; the sink is called under the logger's lock.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

}  // namespace tarnvel::log

#endif  // TARNVEL_LOG_LOG_H_
