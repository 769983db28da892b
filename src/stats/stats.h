// Periodic statistics: one log line of memory, object, event and player
// figures at a fixed rate, for the operator.
#ifndef TARNVEL_STATS_STATS_H_
#define TARNVEL_STATS_STATS_H_

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <string>

namespace tarnvel::stats {

// The settings the statistics take from the configuration.
struct Settings {
  std::chrono::nanoseconds rate = std::chrono::seconds(10);  // Stats.Rate
  bool gc = false;                                           // Stats.GC
};

// Keeps the settings for Start. Called by start-up before Start.
void Config(const Settings& settings);

// One sample of the figures.
struct Sample {
  uint64_t allocs = 0;   // bytes allocated since start
  uint64_t objects = 0;  // live memory objects
  int64_t Mbox = 0;      // registered mailboxes: connected clients
  int64_t maxMbox = 0;   // most mailboxes seen in any sample so far
  int64_t Thing = 0;     // live game objects
  int64_t Event = 0;     // scheduled timed events
};

// Takes a sample into s, carrying s.maxMbox over as the maximum so far.
// Reclaims unused memory first when the gc setting is on.
void store(Sample& s);

// Returns the statistics line for the interval from prev to next.
std::string Line(const Sample& prev, const Sample& next);

// Returns when the tick after the one due at last falls: one rate later, so
// the rate does not drift, or, when the task has fallen behind so that this
// is already past at now, the first tick of the schedule at or after now;
// missed ticks are dropped rather than caught up in a burst of lines that would
// not be one interval apart. REQUIRES: rate > 0.
std::chrono::steady_clock::time_point NextTick(
    std::chrono::steady_clock::time_point last,
    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds rate);

// Starts the statistics task on executor, or logs that statistics are off
// when the rate is 0. The task runs for the life of the executor's context
// and takes no part in the world lock.
void Start(asio::any_io_executor executor);

}  // namespace tarnvel::stats

#endif  // TARNVEL_STATS_STATS_H_
