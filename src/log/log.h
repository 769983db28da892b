// The server's one line logger: every line goes to standard error, whole.
#ifndef TARNVEL_LOG_LOG_H_
#define TARNVEL_LOG_LOG_H_

#include <fmt/format.h>

#include <cstdint>
#include <expected>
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

// Writes one line: the prefix of the current format, then text, then a line
// feed unless text already ends with one. Safe from any thread; lines from
// different threads never interleave.
void Line(std::string_view text,
          std::source_location where = std::source_location::current());

// A format string that also records where the logging call is.
template <typename... Args>
struct FormatAt {
  template <typename S>
  consteval FormatAt(const S& s,
                     std::source_location l = std::source_location::current())
      : format(s), where(l) {}
  fmt::format_string<Args...> format;
  std::source_location where;
};

// Formats with fmt and writes one line, as Line does.
template <typename... Args>
void Printf(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Line(fmt::format(f.format, std::forward<Args>(args)...), f.where);
}

// The warnings (Warn, Warnf) counted so far: problems in the data the
// server reads (a zone, a field value) that it passed over. Safe from any
// thread.
int64_t Warnings();

// Logs a warning: counts it, then writes text as a line that names the
// place of the warning (log/place.h) after any leading spaces of text:
// "    town.trj: record HALL: text". Under a CaptureWarnings the capture
// takes it instead, and it is neither counted nor written.
void Warn(std::string_view text,
          std::source_location where = std::source_location::current());

// Printf of a warning, as Warn.
template <typename... Args>
void Warnf(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Warn(fmt::format(f.format, std::forward<Args>(args)...), f.where);
}

// Formats a format string known only at run time; used by wrappers that add
// a prefix (a client's or actor's UID) to the caller's format.
void Vprintf(std::string_view format, fmt::format_args args,
             std::source_location where = std::source_location::current());

// Opens the file at path for appending (created, mode 0640, when missing)
// and makes it the process's standard error, so that log lines, and the
// report of a sanitizer or a crash too, land there. Remembers path for
// ReopenFile. Returns the error, naming the file, when it cannot be opened;
// standard error is then unchanged.
[[nodiscard]] std::expected<void, std::string> ToFile(const std::string& path);

// Opens the file of ToFile again by its name and makes it standard error:
// after log rotation has renamed the old file, lines go to a new one. A
// line is written whole to the old file or to the new one. Does nothing
// before ToFile; on failure lines keep going to the old file.
[[nodiscard]] std::expected<void, std::string> ReopenFile();

// Replaces the destination of finished lines (standard error by default).
// Passing an empty function restores standard error. Tests capture the log
// with it; the sink is called under the logger's lock.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

}  // namespace tarnvel::log

#endif  // TARNVEL_LOG_LOG_H_
