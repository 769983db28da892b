/*
 * Writes log lines to standard error or a sink, and counts warnings. Vprintf and Warn end in Line,
 * which builds the prefix without the lock and then writes under mu. ToFile, ReopenFile and
 * SetSink take the same lock, so the destination changes only between lines. Warn first looks for
 * this thread's capture, and otherwise adds this thread's place to the text.
 */
#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "log/place.h"

namespace tarnvel::log {
namespace {

std::atomic<Format> currentFormat{Format::kLong};
std::atomic<int64_t> warnings{0};
std::mutex mu;
Sink sink;            // guarded by mu
std::string filePath;  // guarded by mu; empty until ToFile

std::expected<void, std::string> openAsStderr(const std::string& path) {
  // Close-on-exec holds for this descriptor only: the copy dup2 makes does not carry it, so
  // standard error stays open across an exec.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0640);
  if (fd < 0) {
    return std::unexpected(
        fmt::format("open {}: {}", path, std::strerror(errno)));
  }
  if (::dup2(fd, STDERR_FILENO) < 0) {
    // Built before close, which may change errno.
    std::string err = fmt::format("dup2 {}: {}", path, std::strerror(errno));
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  ::close(fd);
  return {};
}

std::string_view BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Prefix(Format format, std::source_location where) {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto secs = time_point_cast<seconds>(now);
  auto micros = duration_cast<microseconds>(now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  // Fills a local tm; the shared buffer of gmtime would be a race, since Prefix runs outside mu.
  gmtime_r(&t, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &tm);
  if (format == Format::kShort) return fmt::format("{} ", date);
  return fmt::format("{}.{:06d} {}:{}: ", date, micros,
                     BaseName(where.file_name()), where.line());
}

}  // namespace

void SetFormat(Format format) { currentFormat.store(format); }

void Line(std::string_view text, std::source_location where) {
  std::string line = Prefix(currentFormat.load(), where);
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(mu);
  if (sink) {
    // Runs with mu held, so a sink must not itself log or call SetSink: it would wait for its own
    // thread.
    sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed before mu is released, so no part of the line is left over for the file ReopenFile
  // switches to.
  std::fflush(stderr);
}

void Vprintf(std::string_view format, fmt::format_args args,
             std::source_location where) {
  Line(fmt::vformat(format, args), where);
}

int64_t Warnings() { return warnings.load(std::memory_order_relaxed); }

void Warn(std::string_view text, std::source_location where) {
  if (const CaptureWarnings* capture = CurrentCapture()) {
    capture->Take(text);
    return;
  }
  warnings.fetch_add(1, std::memory_order_relaxed);
  const std::string prefix = PlacePrefix(CurrentPlace());
  if (prefix.empty()) {
    Line(text, where);
    return;
  }
  // Empty or all-blank text gives npos; min turns that into the length, so that substr does not
  // throw.
  const size_t indent = std::min(text.find_first_not_of(' '), text.size());
  std::string line(text.substr(0, indent));
  line += prefix;
  line += text.substr(indent);
  Line(line, where);
}

std::expected<void, std::string> ToFile(const std::string& path) {
  std::lock_guard lock(mu);
  auto opened = openAsStderr(path);
  // Remembered only on success, so ReopenFile keeps an earlier path that worked.
  if (opened) filePath = path;
  return opened;
}

std::expected<void, std::string> ReopenFile() {
  std::lock_guard lock(mu);
  if (filePath.empty()) return {};
  return openAsStderr(filePath);
}

void SetSink(Sink s) {
  std::lock_guard lock(mu);
  sink = std::move(s);
}

}  // namespace tarnvel::log
