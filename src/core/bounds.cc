/*
 * Converts an account's creation time to nanoseconds, warning when it had to be moved into range.
 */
#include "core/bounds.h"

#include "log/log.h"
#include "recordjar/decode/datetime.h"

namespace tarnvel::core {

int64_t CreatedNanos(std::chrono::sys_seconds created, std::string_view file) {
  const int64_t seconds = created.time_since_epoch().count();
  const int64_t clamped = kCreatedSeconds.Clamp(seconds);
  if (clamped != seconds) {
    auto date = [](int64_t s) {
      return decode::formatRFC1123(
          std::chrono::sys_seconds{std::chrono::seconds{s}});
    };
    log::Warnf(
        "load warning, {}{}record header, field CREATED: {} is out of range "
        "{} to {}, using {}",
        file, file.empty() ? "" : ", ", date(seconds),
        date(kCreatedSeconds.least), date(kCreatedSeconds.most), date(clamped));
  }
  // Clamping came first, in seconds, so this cannot overflow: the largest value, 9223372036 s,
  // becomes 9223372036000000000, just under the 64-bit maximum.
  return clamped * 1'000'000'000;
}

}  // namespace tarnvel::core
