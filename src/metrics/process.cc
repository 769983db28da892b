/*
 * Registers the process's own figures as samplers that read the system anew at each scrape. Four
 * of them go through selfStat, which feeds /proc/self/stat to ParseProcStat; each does its own
 * read, so their values come from slightly different moments. The other two count descriptors and
 * ask for their limit. A failed read yields 0 rather than an exception, because samplers must not
 * throw.
 */
#include "metrics/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnvel::metrics {
namespace {

std::string readAll(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  // Copies until end of file, since /proc files report no useful size. A file that cannot be
  // opened gives an empty string, which the parsers here treat as no data.
  s << in.rdbuf();
  return s.str();
}

// The btime line of /proc/stat: when the machine booted.
double bootTime() {
  std::istringstream in(readAll("/proc/stat"));
  std::string key;
  while (in >> key) {
    if (key == "btime") {
      double t = 0;
      in >> t;
      return t;
    }
    // Drops the rest of the line so that the next read starts on a key; the limit of 1048576
    // characters leaves room for very long lines.
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

std::optional<ProcessStat> selfStat() {
  // Read once and kept, so the start time computed from it does not shift between scrapes.
  static const double boot = bootTime();
  return ParseProcStat(readAll("/proc/self/stat"), ::sysconf(_SC_CLK_TCK),
                       ::sysconf(_SC_PAGESIZE), boot);
}

double openFiles() {
  std::error_code ec;
  double n = 0;
  // The error_code overloads keep this from throwing. If the directory cannot be opened the result
  // is 0, and an error midway ends the count there.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

double maxFiles() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  // The soft limit, the one at which opening files starts to fail.
  return static_cast<double>(lim.rlim_cur);
}

}  // namespace

std::optional<ProcessStat> ParseProcStat(std::string_view stat, long ticks,
                                         long pageSize, double bootTime) {
  // Searching from the end copes with names like "(a (b) c)", where the first ')' would cut too
  // early.
  const std::size_t close = stat.rfind(')');
  // ticks divides below, and sysconf returns -1 on failure.
  if (close == std::string_view::npos || ticks <= 0) return std::nullopt;
  // Fields after the command name, counted from 3 (state) as proc(5) does.
  std::vector<std::string_view> fields;
  std::string_view rest = stat.substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // The last field may have no separator after it; min turns npos into the remaining length.
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  auto field = [&](std::size_t number, std::uint64_t& out) {
    // The list starts at field 3, so field 14 is at index 11. A number below 3 would wrap around
    // and be rejected as too large.
    const std::size_t i = number - 3;
    if (i >= fields.size()) return false;
    const std::string_view f = fields[i];
    // Parsing as unsigned fails on a minus sign or an overflow, and the whole line is then
    // refused.
    return std::from_chars(f.data(), f.data() + f.size(), out).ec ==
           std::errc{};
  };
  std::uint64_t utime, stime, start, vsize, rss;
  if (!field(14, utime) || !field(15, stime) || !field(22, start) ||
      !field(23, vsize) || !field(24, rss)) {
    return std::nullopt;
  }
  // Dividing as double keeps fractions of a second: 150 ticks at 100 a second are 1.5 s.
  const double hz = static_cast<double>(ticks);
  return ProcessStat{static_cast<double>(utime + stime) / hz,
                     static_cast<double>(rss) * static_cast<double>(pageSize),
                     static_cast<double>(vsize),
                     bootTime + static_cast<double>(start) / hz};
}

void AddProcessMetrics(Registry& r) {
  // value_or supplies a zeroed ProcessStat when the line could not be read or parsed.
  r.AddSampled("process_cpu_seconds_total",
               "User and system CPU time spent in seconds.", Kind::kCounter,
               [] { return selfStat().value_or(ProcessStat{}).cpuSeconds; });
  r.AddSampled("process_resident_memory_bytes",
               "Resident memory size in bytes.", Kind::kGauge,
               [] { return selfStat().value_or(ProcessStat{}).residentBytes; });
  r.AddSampled("process_virtual_memory_bytes", "Virtual memory size in bytes.",
               Kind::kGauge,
               [] { return selfStat().value_or(ProcessStat{}).virtualBytes; });
  r.AddSampled("process_open_fds", "Number of open file descriptors.",
               Kind::kGauge, openFiles);
  r.AddSampled("process_max_fds", "Maximum number of open file descriptors.",
               Kind::kGauge, maxFiles);
  r.AddSampled(
      "process_start_time_seconds",
      "Start time of the process since the epoch in seconds.", Kind::kGauge,
      [] { return selfStat().value_or(ProcessStat{}).startTimeSeconds; });
}

}  // namespace tarnvel::metrics
