/*
 * Counts connection attempts per address in a bit history and refuses those beyond the limit.
 * Config fills the shared cfg and empties the cache; Accept then ages the address's history by the
 * timeslices elapsed, adds the new attempt and counts the bits within the mask. Each recorded
 * attempt also runs purge, so stale addresses leave without a timer.
 */
#include "quota/quota.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "log/log.h"
#include "text/format.h"

namespace tarnvel::quota {
namespace {

struct pkgConfig {
  std::int64_t slots = 0;
  std::uint64_t mask = 0;
  std::chrono::nanoseconds window{0};
  std::chrono::nanoseconds timeslice{0};
  bool debugQuota = false;
  TimeSource Now;
};

struct entry {
  // The reference time: the next Accept measures its period from here, and purge compares it with
  // the cutoff.
  Clock::time_point when;
  std::uint64_t attempts;
};

// Being transparent, together with std::equal_to<>, lets cache.find take a string_view without
// building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    return std::hash<std::string_view>{}(s);
  }
};

pkgConfig cfg;
std::unordered_map<std::string, entry, StringHash, std::equal_to<>> cache;

bool enabled() { return cfg.slots > 0 && cfg.window.count() > 0; }

std::string_view over(bool o) { return o ? "*" : " "; }

std::string clockTime(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

// Shifts history left by n bits, which is 0 from 64 bits on.
std::uint64_t shifted(std::uint64_t history, std::int64_t n) {
  // C++ leaves a shift by 64 or more undefined, so a long pause needs its own case.
  return n >= 64 ? 0 : history << n;
}

}  // namespace

void Config(const Settings& settings, TimeSource now) {
  // Resetting before the check leaves slots at 0 when the quota is switched off, which is what
  // enabled tests.
  cfg = pkgConfig{};
  cache.clear();
  if (settings.slots <= 0 || settings.window.count() <= 0) return;
  std::int64_t slots = settings.slots;
  if (slots > kMaxSlots) {
    log::Printf("WARNING: Limiting Quota.Slots to 63, was {}", slots);
    slots = kMaxSlots;
  }
  cfg.slots = slots;
  // The mask is one bit wider than the limit, so that one attempt too many still shows: 3 slots
  // give binary 1111. For 63 slots that shift would be by 64, hence the separate case.
  cfg.mask = slots == kMaxSlots ? ~std::uint64_t{0}
                                : (std::uint64_t{1} << (slots + 1)) - 1;
  cfg.window = settings.window;
  // A window shorter than slots nanoseconds would give a zero timeslice.
  cfg.timeslice =
      std::max(settings.window / slots, std::chrono::nanoseconds{1});
  cfg.debugQuota = settings.debugQuota;
  cfg.Now = std::move(now);
}

void Status() {
  if (enabled()) {
    log::Printf(
        "IP Quota enabled, limit is {} connections per IP address within {}",
        cfg.slots, text::FormatDuration(cfg.window));
  } else {
    log::Printf(
        "IP Quota disabled (set Quota.Slots and Quota.Window to enable)");
  }
}

bool Accept(std::string_view ip) {
  if (!enabled()) return true;
  const Clock::time_point now = cfg.Now();
  auto it = cache.find(ip);
  if (it == cache.end()) {
    // A first attempt always fits, since an enabled quota has at least one slot.
    cache.emplace(std::string(ip), entry{now, 1});
    purge();
    return true;
  }
  entry& e = it->second;
  const std::chrono::nanoseconds period = now - e.when;
  // Truncating division: adj has the sign of period.
  std::int64_t q = period / cfg.timeslice;
  const std::chrono::nanoseconds adj = period % cfg.timeslice;
  // A clock that went back by more than a timeslice would give a negative
  // shift; count it as no time elapsed.
  if (q < 0) q = 0;
  e.when = now + std::chrono::duration_cast<Clock::duration>(adj);
  // The extra shift gives each attempt its own bit, even within one timeslice. With 3 slots in 30
  // s, history 0111 and a period of 12 s, q is 1: the history becomes 11101, masked 1101, and
  // three bits are allowed.
  e.attempts = shifted(e.attempts, q + 1) + 1;
  const int tries = std::popcount(e.attempts & cfg.mask);
  purge();
  return tries <= cfg.slots;
}

void purge() {
  // Besides saving work, this returns before cfg.Now is called, which is empty while the quota is
  // off.
  if (cache.empty()) return;
  const Clock::time_point cutoff =
      cfg.Now() - std::chrono::duration_cast<Clock::duration>(cfg.window);
  // The walk starts at a random bucket, so that with more than
  // quotaPurgeLimit entries every part of the cache gets its turn.
  static std::minstd_rand rng{std::random_device{}()};
  const std::size_t buckets = cache.bucket_count();
  const std::size_t start = rng() % buckets;
  // Keys are copied and erased after the walk, because erasing the current entry would invalidate
  // the iterator in use.
  std::vector<std::string> stale;
  std::size_t count = 0;
  const auto more = [&count] {
    return cfg.debugQuota || count < quotaPurgeLimit;
  };
  for (std::size_t b = 0; b < buckets && more(); ++b) {
    const std::size_t bucket = (start + b) % buckets;
    for (auto it = cache.begin(bucket); it != cache.end(bucket) && more();
         ++it) {
      ++count;
      const auto& [ip, e] = *it;
      if (cfg.debugQuota) {
        const bool o = std::popcount(e.attempts & cfg.mask) > cfg.slots;
        log::Printf("QC[{:<3}] M[{:064b}{}] X[{}] A[{}]", count, e.attempts,
                    over(o), clockTime(e.when), ip);
      }
      if (e.when < cutoff) stale.push_back(ip);
    }
  }
  for (const std::string& ip : stale) cache.erase(ip);
}

std::size_t CacheLen() { return cache.size(); }

}  // namespace tarnvel::quota
