/*
 * Carries out a complete load session. A pool of threads drives one io_context while the calling
 * thread launches a coroutine per bot at a set pace, waits out the run, signals every bot to quit
 * and joins the pool. The bots share one Tally, which Progress reads during the run and summarize
 * reads after the join. The Tally is a local of Run and the bots hold a plain pointer to it, so
 * the join must come before Run returns.
 */
#include "cmd/swarm/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "cmd/swarm/logger.h"
#include "cmd/swarm/summary.h"
#include "cmd/swarm/tally.h"

namespace tarnvel::swarm {
namespace {

// Completion handler for the bot coroutines. An exception that escapes one leaves ioc.run() on a
// pool thread, where nothing catches it, so the process terminates.
void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

int poolSize(int wanted) {
  if (wanted > 0) return wanted;
  // hardware_concurrency may return 0 when the count is unknown; the maximum turns that into 2.
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
}

// The progress line of a run, shown while standard error is a terminal.
class Progress {
 public:
  Progress(const Tally& tally, int bots) : tally_(tally), bots_(bots) {}

  // After each launch, and in a pause between batches; drawn at most every
  // kEvery so that the launch pace is not spent on drawing.
  void Launching(bool pausing) {
    const auto now = Clock::now();
    if (!pausing && now - drawn_ < kEvery) return;
    drawn_ = now;
    ShowProgress(fmt::format(
        "Launched {} of {} bots, {} logged in{}", Tally::Get(tally_.launched),
        bots_, Tally::Get(tally_.botsLoggedIn), pausing ? "; pausing" : ""));
  }

  // Waits for length, showing how far the run is.
  void Run(std::chrono::nanoseconds length) {
    const auto start = Clock::now(), end = start + length;
    for (auto now = start; now < end; now = Clock::now()) {
      ShowProgress(fmt::format(
          "Running: {} s of {} s, {} of {} bots logged in, {} commands sent",
          seconds(now - start), seconds(length),
          Tally::Get(tally_.botsLoggedIn), bots_, Tally::Get(tally_.commands)));
      // Capping the wake-up at end keeps the last wait from overshooting: a length of 2.5 s sleeps
      // 1, 1 and 0.5 s. A zero length skips the loop altogether.
      std::this_thread::sleep_until(
          std::min(end, now + std::chrono::seconds(1)));
    }
  }

  void Quitting() { ShowProgress(fmt::format("Quitting {} bots...", bots_)); }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kEvery = std::chrono::milliseconds(200);

  static std::int64_t seconds(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
  }

  const Tally& tally_;
  int bots_;
  Clock::time_point drawn_{};
};

RunSummary summarize(const Tally& tally,
                     const std::vector<std::shared_ptr<Bot>>& bots,
                     std::int64_t first, std::chrono::nanoseconds runTime) {
  RunSummary s;
  s.first = first;
  s.launched = Tally::Get(tally.launched);
  s.botsLoggedIn = Tally::Get(tally.botsLoggedIn);
  s.logins = Tally::Get(tally.logins);
  for (int f = 0; f < kFailures; ++f) s.failed[f] = Tally::Get(tally.failed[f]);
  for (const auto& bot : bots) {
    // Each bot not marked loggedIn is counted once, under its last failure, or as stillTrying if
    // it has none. This differs from s.failed, which copies the running totals. The pool has been
    // joined by now, so no bot is changing these fields.
    if (bot->loggedIn) continue;
    if (bot->lastFailure) {
      ++s.neverIn[static_cast<int>(*bot->lastFailure)];
    } else {
      ++s.stillTrying;
    }
  }
  s.commands = Tally::Get(tally.commands);
  s.bytesReceived = Tally::Get(tally.bytesReceived);
  s.bytesInflated = Tally::Get(tally.bytesInflated);
  s.runTime = runTime;
  return s;
}

}  // namespace

void Run(const Flags& flags, const RunTiming& timing, const std::string& host,
         const std::string& port, std::FILE* summary) {
  const auto start = std::chrono::steady_clock::now();
  // The 64-bit type keeps first + flags.bots - 1 from overflowing an int. An offset of 10 with 3
  // bots gives 10 - 12.
  std::int64_t first = flags.offset;
  Logf("Launching {} bots ({} - {}), for {} minutes\n", flags.bots, first,
       first + flags.bots - 1, flags.minutes);
  SharedRandom().Seed(static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));

  asio::io_context ioc;
  // Without the guard, run() would return at once on each thread, since no bot has been spawned
  // yet.
  auto work = asio::make_work_guard(ioc);
  std::vector<std::thread> pool;
  for (int i = poolSize(timing.threads); i > 0; --i) {
    pool.emplace_back([&ioc] { ioc.run(); });
  }

  Tally tally;
  Progress progress(tally, flags.bots);
  std::vector<std::shared_ptr<Bot>> bots;
  bots.reserve(flags.bots);
  for (int x = 0; x < flags.bots; ++x) {
    auto bot = NewBot(fmt::format("BOT{}", first + x), asio::make_strand(ioc),
                      timing.bot);
    // These fields must be set before co_spawn, because a pool thread may start the coroutine
    // immediately.
    bot->tally = &tally;
    bot->mccp2 = flags.mccp2;
    Tally::Add(tally.launched);
    asio::co_spawn(bot->strand, Runner(bot, host, port), rethrow);
    bots.push_back(std::move(bot));
    progress.Launching(false);
    std::this_thread::sleep_for(timing.launchGap);
    // With a batchSize of 2048 this first holds at x = 2047, after 2048 launches. batchSize must
    // not be zero, as it is the divisor.
    if (x % timing.batchSize == timing.batchSize - 1) {
      Logf("Launched: {} bots...", x + 1);
      progress.Launching(true);
      std::this_thread::sleep_for(timing.batchPause);
    }
  }

  Logf("Running...");
  progress.Run(flags.minutes * timing.minute);
  for (auto& bot : bots) bot->Quit.Signal();
  progress.Quitting();
  // Each thread's run() returns once every bot and discard task has ended.
  work.reset();
  for (auto& thread : pool) thread.join();
  ShowProgress("");
  // The time is measured from entry to Run, so it includes launching and quitting as well as the
  // requested minutes.
  const std::string text = SummaryText(
      summarize(tally, bots, first, std::chrono::steady_clock::now() - start));
  std::fputs(text.c_str(), summary);
  std::fflush(summary);
  Logf("...finished run.");
}

}  // namespace tarnvel::swarm
