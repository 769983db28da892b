// The load generator's own line logger: every line goes to standard error,
// whole, prefixed with the UTC date, the time with microseconds and the
// caller's file and line.
#ifndef TARNVEL_CMD_SWARM_LOGGER_H_
#define TARNVEL_CMD_SWARM_LOGGER_H_

#include <fmt/format.h>

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarnvel::swarm {

// Writes one line: "2006/01/02 15:04:05.000000 file.cc:12: " then text,
// then a line feed unless text already ends with one. Safe from any thread;
// lines from different threads never interleave.
void LogLine(std::string_view text,
             std::source_location where = std::source_location::current());

// A format string that also records where the logging call is.
template <typename... Args>
struct LogFormat {
  template <typename S>
  consteval LogFormat(const S& s,
                      std::source_location l = std::source_location::current())
      : format(s), where(l) {}
  fmt::format_string<Args...> format;
  std::source_location where;
};

// Formats with fmt and writes one line, as LogLine does.
template <typename... Args>
void Logf(LogFormat<std::type_identity_t<Args>...> f, Args&&... args) {
  LogLine(fmt::format(f.format, std::forward<Args>(args)...), f.where);
}

// Keeps text as a line of progress below the log while standard error is a
// terminal (see StatusLine); an empty text takes it away. Shows nothing
// where standard error is a pipe or a file, or while a sink is set. Safe
// from any thread.
void ShowProgress(std::string_view text);

// Replaces the destination of finished lines (standard error by default);
// an empty function restores standard error. The sink is called under the
// logger's lock, so it must not log.
using LogSink = std::function<void(std::string_view line)>;
void SetLogSink(LogSink sink);

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_LOGGER_H_
