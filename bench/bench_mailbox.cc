// Cost of posting to a mailbox, and of one quota decision.
#include <benchmark/benchmark.h>

#include <string>

#include "mailbox/mailbox.h"
#include "quota/quota.h"

namespace {

using namespace tarnvel;

// A full mailbox: every post also drops the oldest message.
void BM_SendPriorityToFullMailbox(benchmark::State& state) {
  // Nothing receives from this queue, so the first posts fill it and later ones find it full.
  auto queue = mailbox::Add("bench-priority");
  const std::string msg(80, 'x');
  for (auto _ : state) mailbox::Send("bench-priority", true, msg);
  mailbox::Delete("bench-priority");
}
BENCHMARK(BM_SendPriorityToFullMailbox);

// Ordinary posts pay for the hash of the repeat check.
void BM_SendOrdinaryAlternating(benchmark::State& state) {
  auto queue = mailbox::Add("bench-ordinary");
  const std::string a(80, 'a'), b(80, 'b');
  // Alternating two texts means no post equals the one just before it.
  bool flip = false;
  for (auto _ : state) {
    mailbox::Send("bench-ordinary", false, flip ? a : b);
    flip = !flip;
  }
  mailbox::Delete("bench-ordinary");
}
BENCHMARK(BM_SendOrdinaryAlternating);

void BM_SendToManyMailboxesConcurrently(benchmark::State& state) {
  // Each benchmark thread posts to a mailbox of its own, bench-t0 to bench-t3 with four threads,
  // so threads share no queue.
  const std::string uid = "bench-t" + std::to_string(state.thread_index());
  auto queue = mailbox::Add(uid);
  const std::string msg(80, 'x');
  for (auto _ : state) {
    mailbox::Send(uid, true, msg);
    // Taking each message out again keeps the queue from filling up.
    benchmark::DoNotOptimize(queue->TryReceive());
  }
  mailbox::Delete(uid);
}
BENCHMARK(BM_SendToManyMailboxesConcurrently)->Threads(1)->Threads(4);

void BM_QuotaAccept(benchmark::State& state) {
  // The quota reads this variable as its clock, so time moves only when the loop adds a
  // millisecond.
  auto now = quota::Clock::now();
  quota::Config(quota::Settings{10, std::chrono::seconds(10), false},
                [&now] { return now; });
  std::size_t i = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(1);
    // The 2000 keys come round in turn, so one returns every 2 s of this clock, about five times
    // in the configured ten seconds.
    benchmark::DoNotOptimize(
        quota::Accept("10.0." + std::to_string(i++ % 2000)));
  }
}
BENCHMARK(BM_QuotaAccept);

}  // namespace

BENCHMARK_MAIN();
