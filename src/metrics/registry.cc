/*
 * Records durations into histogram buckets and keeps the list of metric families. Observe and Read
 * use relaxed atomics and no lock, whereas adding and visiting families share the registry's
 * mutex. Each add finds or creates the family by name and appends a series that points at the
 * caller's metric.
 */
#include "metrics/registry.h"

#include <algorithm>
#include <utility>

namespace tarnvel::metrics {

void Histogram::Observe(std::chrono::nanoseconds d) {
  const double seconds = std::chrono::duration<double>(d).count();
  // Finds the first bound not below the duration, so bounds are inclusive: 2 ms goes to index 5,
  // the 0.005 bucket. Anything over 10 s yields the end, index 13, the extra +Inf slot.
  const auto at = std::lower_bound(kBounds.begin(), kBounds.end(), seconds);
  buckets_[static_cast<std::size_t>(at - kBounds.begin())].fetch_add(
      1, std::memory_order_relaxed);
  // A negative duration adds 0, since the unsigned cast would turn it into a huge sum.
  sumNanos_.fetch_add(
      static_cast<std::uint64_t>(std::max<std::int64_t>(d.count(), 0)),
      std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Read() const {
  Snapshot s;
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    // Slots hold separate counts and are summed only here: 1, 0, 0, 0, 0, 2 reads as 1, 1, 1, 1,
    // 1, 3.
    running += buckets_[i].load(std::memory_order_relaxed);
    s.cumulative[i] = running;
  }
  s.sumSeconds =
      static_cast<double>(sumNanos_.load(std::memory_order_relaxed)) / 1e9;
  return s;
}

// Callers hold mu_. The first registration of a name fixes its help and kind. The reference lasts
// only until another family is added, which may move the vector's elements.
Family& Registry::family(std::string_view name, std::string_view help,
                         Kind kind) {
  for (Family& f : families_) {
    if (f.name == name) return f;
  }
  families_.push_back(Family{std::string(name), std::string(help), kind, {}});
  return families_.back();
}

void Registry::Add(std::string_view name, std::string_view help,
                   const Counter& c, std::string_view labels) {
  std::lock_guard lock(mu_);
  family(name, help, Kind::kCounter)
      .series.push_back(Series{std::string(labels), &c, nullptr, nullptr, {}});
}

void Registry::Add(std::string_view name, std::string_view help, const Gauge& g,
                   std::string_view labels) {
  std::lock_guard lock(mu_);
  family(name, help, Kind::kGauge)
      .series.push_back(Series{std::string(labels), nullptr, &g, nullptr, {}});
}

void Registry::Add(std::string_view name, std::string_view help,
                   const Histogram& h, std::string_view labels) {
  std::lock_guard lock(mu_);
  family(name, help, Kind::kHistogram)
      .series.push_back(Series{std::string(labels), nullptr, nullptr, &h, {}});
}

void Registry::AddSampled(std::string_view name, std::string_view help,
                          Kind kind, std::function<double()> sample,
                          std::string_view labels) {
  std::lock_guard lock(mu_);
  family(name, help, kind)
      .series.push_back(Series{std::string(labels), nullptr, nullptr, nullptr,
                               std::move(sample)});
}

// The lock is held through every callback, so a slow sampler delays other scrapes, and visit must
// not add to or visit this registry.
void Registry::Visit(const std::function<void(const Family&)>& visit) const {
  std::lock_guard lock(mu_);
  for (const Family& f : families_) visit(f);
}

}  // namespace tarnvel::metrics
