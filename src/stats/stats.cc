/*
 * Samples memory, mailbox, thing and event figures at a fixed rate and logs each sample against
 * the one before. Config stores the settings, Start spawns collect with the rate, and collect
 * loops through NextTick, store and Line, keeping the previous sample in its own frame. The rate
 * is fixed once Start has run, while store reads cfg.gc at each sample.
 */
#include "stats/stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/thing.h"
#include "log/log.h"
#include "mailbox/mailbox.h"
#include "stats/memory.h"
#include "text/format.h"

namespace tarnvel::stats {
namespace {

Settings cfg;

// The task's loop: one line per tick against the previous sample.
asio::awaitable<void> collect(std::chrono::nanoseconds rate) {
  using Clock = asio::steady_timer::clock_type;
  asio::steady_timer ticker(co_await asio::this_coro::executor);
  Sample prev;
  // A first sample as the baseline; without it the first line would show the totals so far as its
  // changes.
  store(prev);
  auto next_tick = Clock::now();
  for (;;) {
    next_tick = NextTick(next_tick, Clock::now(), rate);
    ticker.expires_at(next_tick);
    std::error_code ec;
    // A failed or cancelled wait lands in ec instead of throwing, and ends the task quietly.
    co_await ticker.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    Sample next;
    // store only raises maxMbox, so a fresh sample needs the old maximum to start from.
    next.maxMbox = prev.maxMbox;
    store(next);
    log::Line(Line(prev, next));
    prev = next;
  }
}

}  // namespace

void Config(const Settings& settings) { cfg = settings; }

std::chrono::steady_clock::time_point NextTick(
    std::chrono::steady_clock::time_point last,
    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds rate) {
  auto next = last + rate;
  if (next < now) {
    // Round the lag up to whole ticks: the first tick at or after now.
    auto lag = now - next;
    // With last 0, now 25 and rate 10 ms, next is 10 and lag 15; the integer division gives 2, so
    // next becomes 30. The 1 ns taken off keeps an exact multiple from being rounded up a tick too
    // far.
    next += (lag + rate - std::chrono::nanoseconds(1)) / rate * rate;
  }
  return next;
}

void store(Sample& s) {
  if (cfg.gc) ReclaimMemory();
  MemoryFigures mem = ReadMemory();
  s.allocs = mem.allocs;
  s.objects = mem.objects;
  s.Mbox = static_cast<int64_t>(mailbox::Len());
  s.maxMbox = std::max(s.maxMbox, s.Mbox);
  s.Thing = core::ThingCount();
  s.Event = core::EventCount();
}

std::string Line(const Sample& prev, const Sample& next) {
  // Converts before subtracting, since the unsigned figures would wrap on a fall: 40 after 50
  // gives -10.
  auto diff = [](uint64_t a, uint64_t b) {
    return static_cast<int64_t>(a) - static_cast<int64_t>(b);
  };
  return fmt::format(
      "A[{:9d}] O[{:9d} {:+7d}] T[{:9d} {:+6d}] E[{:9d} {:+6d}] P[{:7d} {:7d}]",
      diff(next.allocs, prev.allocs), next.objects,
      diff(next.objects, prev.objects), next.Thing, next.Thing - prev.Thing,
      next.Event, next.Event - prev.Event, next.Mbox, next.maxMbox);
}

void Start(asio::any_io_executor executor) {
  // NextTick divides by the rate, so zero must not reach collect; a negative rate is turned away
  // too.
  if (cfg.rate <= std::chrono::nanoseconds::zero()) {
    log::Line("Statistics collection disabled");
    return;
  }
  log::Printf("Started logging statistics, frequency: {}, GC: {}",
              text::FormatDuration(cfg.rate), text::Bool(cfg.gc));
  asio::co_spawn(executor, collect(cfg.rate), asio::detached);
}

}  // namespace tarnvel::stats
