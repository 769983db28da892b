// Counters, gauges and histograms that the hot paths update without a lock,
// and the registry that a scrape reads them from.
#ifndef TARNVEL_METRICS_REGISTRY_H_
#define TARNVEL_METRICS_REGISTRY_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::metrics {

// A count that only grows. Add is one relaxed atomic increment; each
// counter has a cache line of its own so that threads counting different
// things do not slow each other down.
class Counter {
 public:
  void Add(std::uint64_t n = 1) {
    value_.fetch_add(n, std::memory_order_relaxed);
  }
  std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  alignas(64) std::atomic<std::uint64_t> value_{0};
};

// A level that goes up and down (connections open now).
class Gauge {
 public:
  void Add(std::int64_t n = 1) {
    value_.fetch_add(n, std::memory_order_relaxed);
  }
  void Sub(std::int64_t n = 1) {
    value_.fetch_sub(n, std::memory_order_relaxed);
  }
  std::int64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  alignas(64) std::atomic<std::int64_t> value_{0};
};

// Durations in fixed buckets from 10 µs to 10 s. Observe is two relaxed
// increments and one add; a scrape may see a sum a moment ahead of the
// bucket counts, which Prometheus tolerates.
class Histogram {
 public:
  // Upper bounds of the buckets in seconds; +Inf is implied.
  static constexpr std::array<double, 13> kBounds = {
      0.00001, 0.00005, 0.0001, 0.0005, 0.001, 0.005, 0.01,
      0.05,    0.1,     0.5,    1,      5,     10};

  void Observe(std::chrono::nanoseconds d);

  struct Snapshot {
    // Cumulative counts per bound of kBounds, then the +Inf bucket.
    std::array<std::uint64_t, kBounds.size() + 1> cumulative{};
    double sumSeconds = 0;
  };
  Snapshot Read() const;

 private:
  alignas(
      64) std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets_{};
  std::atomic<std::uint64_t> sumNanos_{0};
};

enum class Kind { kCounter, kGauge, kHistogram };

// One series of a family: its labels ("kind=\"tcp\",stage=\"pending\"" or
// empty) and where its value comes from.
struct Series {
  std::string labels;
  const Counter* counter = nullptr;
  const Gauge* gauge = nullptr;
  const Histogram* histogram = nullptr;
  // Read at scrape time instead of a stored value (process figures, the
  // player count). May take locks; must not throw.
  std::function<double()> sample;
};

struct Family {
  std::string name;
  std::string help;
  Kind kind = Kind::kCounter;
  std::vector<Series> series;
};

// The metrics a scrape reports, in the order they were added. Adding is for
// start-up; reading may happen on any thread at any time after.
class Registry {
 public:
  // REQUIRES: the metric outlives the registry's readers (metrics are
  // usually globals); name is a valid metric name.
  void Add(std::string_view name, std::string_view help, const Counter& c,
           std::string_view labels = {});
  void Add(std::string_view name, std::string_view help, const Gauge& g,
           std::string_view labels = {});
  void Add(std::string_view name, std::string_view help, const Histogram& h,
           std::string_view labels = {});
  void AddSampled(std::string_view name, std::string_view help, Kind kind,
                  std::function<double()> sample, std::string_view labels = {});

  // Calls visit with each family under the registry's lock.
  void Visit(const std::function<void(const Family&)>& visit) const;

 private:
  Family& family(std::string_view name, std::string_view help, Kind kind);

  mutable std::mutex mu_;
  std::vector<Family> families_;
};

}  // namespace tarnvel::metrics

#endif  // TARNVEL_METRICS_REGISTRY_H_
