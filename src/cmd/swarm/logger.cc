/*
 * Builds each log line in full before taking the lock, then passes it to the installed sink or,
 * without one, to the status line on standard error. One mutex covers both destinations, so log
 * lines and progress updates from different threads take turns.
 */
#include "cmd/swarm/logger.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "cmd/swarm/status_line.h"

namespace tarnvel::swarm {
namespace {

std::mutex mu;
LogSink sink;  // guarded by mu

// The static is built on first use, so whether standard error is a terminal is decided once, at
// that moment.
StatusLine& status() {  // guarded by mu
  static StatusLine line(::isatty(STDERR_FILENO) == 1,
                         [](std::string_view bytes) {
                           std::fwrite(bytes.data(), 1, bytes.size(), stderr);
                           std::fflush(stderr);
                         });
  return line;
}

std::string_view BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Prefix(std::source_location where) {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto secs = time_point_cast<seconds>(now);
  // Subtracting the whole seconds leaves 0 to 999999, which the format pads to six digits.
  auto micros = duration_cast<microseconds>(now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &tm);
  return fmt::format("{}.{:06d} {}:{}: ", date, micros,
                     BaseName(where.file_name()), where.line());
}

}  // namespace

void LogLine(std::string_view text, std::source_location where) {
  std::string line = Prefix(where);
  line.append(text);
  // The prefix keeps line from being empty, so back() is valid even for an empty text.
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(mu);
  if (sink) {
    sink(line);
    return;
  }
  status().Log(line);
}

void ShowProgress(std::string_view text) {
  std::lock_guard lock(mu);
  if (!sink) status().Show(text);
}

void SetLogSink(LogSink s) {
  std::lock_guard lock(mu);
  sink = std::move(s);
}

}  // namespace tarnvel::swarm
