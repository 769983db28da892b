// Per-address connection quota: at most a number of connection attempts
// from one IP address within a time window.
//
// Each address keeps a 64-bit history in which every attempt sets bit 0 and
// every elapsed timeslice (window / slots) shifts older attempts one bit
// further out; the set bits within the mask decide. The cache of addresses
// purges itself. Not safe for concurrent use: Accept is called only by the
// accept loop, Config and Status only at start.
#ifndef TARNVEL_QUOTA_QUOTA_H_
#define TARNVEL_QUOTA_QUOTA_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace tarnvel::quota {

using Clock = std::chrono::system_clock;

// The source of the current time: the wall clock in the server, any other
// clock in tests.
using TimeSource = std::function<Clock::time_point()>;

// The settings the quota takes from the configuration.
struct Settings {
  std::int64_t slots = 0;              // Quota.Slots
  std::chrono::nanoseconds window{0};  // Quota.Window
  bool debugQuota = false;             // Debug.Quota
};

// The most cache entries one purge examines, unless Debug.Quota is set.
inline constexpr std::size_t quotaPurgeLimit = 1000;

// The most attempts the 64-bit history can count within a window.
inline constexpr std::int64_t kMaxSlots = 63;

// Sets the quota from settings and empties the cache. A slots or window of
// 0 or less switches the quota off. Slots above 63 are limited to 63, with
// a warning in the log. now must stay callable while the quota is in use.
void Config(const Settings& settings, TimeSource now = &Clock::now);

// The same from a whole configuration record: its Quota.Slots,
// Quota.Window and Debug.Quota.
template <typename C>
requires requires(const C& c) {
  c.Quota.Slots;
  c.Quota.Window;
  c.Debug.Quota;
}
void Config(const C& c, TimeSource now = &Clock::now) {
  Config(Settings{static_cast<std::int64_t>(c.Quota.Slots),
                  std::chrono::duration_cast<std::chrono::nanoseconds>(
                      c.Quota.Window),
                  static_cast<bool>(c.Debug.Quota)},
         std::move(now));
}

// Logs whether the quota is on, and its limit and window when it is.
void Status();

// Records a connection attempt from ip and returns whether it is allowed.
// Always true while the quota is off. Refused attempts are recorded too, so
// an address that keeps trying stays refused until it pauses.
bool Accept(std::string_view ip);

// Drops cache entries older than one window, examining at most
// quotaPurgeLimit entries (all of them, each logged, under Debug.Quota).
// Called by Accept.
void purge();

// Returns the number of addresses in the cache.
std::size_t CacheLen();

}  // namespace tarnvel::quota

#endif  // TARNVEL_QUOTA_QUOTA_H_
