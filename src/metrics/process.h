// The process's own figures, read from /proc at scrape time under the names
// every Prometheus client uses for them.
#ifndef TARNVEL_METRICS_PROCESS_H_
#define TARNVEL_METRICS_PROCESS_H_

#include <optional>

#include "metrics/registry.h"

namespace tarnvel::metrics {

// process_cpu_seconds_total, process_resident_memory_bytes,
// process_virtual_memory_bytes, process_open_fds, process_max_fds and
// process_start_time_seconds.
void AddProcessMetrics(Registry& registry);

struct ProcessStat {
  double cpuSeconds = 0;
  double residentBytes = 0;
  double virtualBytes = 0;
  double startTimeSeconds = 0;
};

// Parses the content of /proc/<pid>/stat given the clock ticks per second,
// the page size and the boot time (seconds since the epoch). Returns nothing
// when the text is not such a line. The command name may hold spaces and
// parentheses; the last ')' ends it.
std::optional<ProcessStat> ParseProcStat(std::string_view stat, long ticks,
                                         long pageSize, double bootTime);

}  // namespace tarnvel::metrics

#endif  // TARNVEL_METRICS_PROCESS_H_
