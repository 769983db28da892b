// MCCP2's compressed stream on the game's own output (testdata/session.out:
// what one of twelve bots playing as swarm's bots do received over 45 s of
// the bundled world, 19 KB), for zlib's window and memory levels: the
// compression ratio, the time per byte, and the memory one stream holds,
// as heap (what zlib allocates) and as resident memory once a whole
// session has gone through (what it touches).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/path.h"
#include "telnet/compressor.h"

#ifdef TARNVEL_TCMALLOC
#include <gperftools/malloc_extension.h>
#endif

namespace {

using tarnvel::telnet::Compressor;
using tarnvel::telnet::StreamShape;

// The session, one message a batch: each message ends with the sequence
// that puts the cursor back into the input line, and the writer flushes at
// least once a message (it often gathers several, which compress better).
const std::vector<std::string>& Batches() {
  static const std::vector<std::string> batches = [] {
    std::ifstream in(tarnvel::config::Dir(__FILE__) + "/testdata/session.out",
                     std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    const std::string end = "\033[24;25r\0338\033[0m\033[35m";
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto at = all.find(end); at != std::string::npos;
         at = all.find(end, from)) {
      out.push_back(all.substr(from, at + end.size() - from));
      from = at + end.size();
    }
    if (from < all.size()) out.push_back(all.substr(from));
    return out;
  }();
  return batches;
}

StreamShape Shape(const benchmark::State& state) {
  return {.level = static_cast<int>(state.range(2)),
          .windowBits = static_cast<int>(state.range(0)),
          .memLevel = static_cast<int>(state.range(1))};
}

// Runs the session through a stream; returns the compressed size.
std::size_t Play(Compressor& c) {
  std::size_t out = 0;
  for (const std::string& b : Batches()) out += c.Flush(b).value_or("").size();
  return out;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

// Gives freed memory back to the system, so that what is resident after
// counts only what is in use.
void ReleaseFree() {
#ifdef TARNVEL_TCMALLOC
  MallocExtension::instance()->ReleaseFreeMemory();
#endif
}

std::size_t HeapBytes() {
#ifdef TARNVEL_TCMALLOC
  std::size_t v = 0;
  MallocExtension::instance()->GetNumericProperty(
      "generic.current_allocated_bytes", &v);
  return v;
#else
  return 0;
#endif
}

void BM_Mccp2Session(benchmark::State& state) {
  const StreamShape shape = Shape(state);
  std::size_t in = 0, out = 0;
  for (const std::string& b : Batches()) in += b.size();
  if (in == 0) {
    state.SkipWithError("no testdata/session.out");
    return;
  }
  for (auto _ : state) {
    auto c = Compressor::Start(shape);
    if (!c) {
      state.SkipWithError(c.error().ToString().c_str());
      return;
    }
    out = Play(**c);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in));
  state.counters["ratio"] = static_cast<double>(in) / static_cast<double>(out);

  // Memory: many streams side by side, each having taken the session.
  constexpr int kStreams = 2000;
  std::vector<std::unique_ptr<Compressor>> held;
  held.reserve(kStreams);
  ReleaseFree();
  const std::size_t heap0 = HeapBytes();
  const long rss0 = ResidentBytes();
  for (int i = 0; i < kStreams; ++i) {
    auto c = Compressor::Start(shape);
    if (!c) break;
    held.push_back(std::move(*c));
  }
  const std::size_t heap1 = HeapBytes();
  for (auto& c : held) Play(*c);
  const long rss1 = ResidentBytes();
  state.counters["heap_KB"] =
      static_cast<double>(heap1 - heap0) / kStreams / 1024;
  state.counters["rss_KB"] = static_cast<double>(rss1 - rss0) / kStreams / 1024;
}

// windowBits, memLevel, level: zlib's built-in, smaller ones, and the
// fastest level at the chosen size.
BENCHMARK(BM_Mccp2Session)
    ->Args({15, 8, Z_DEFAULT_COMPRESSION})
    ->Args({14, 6, Z_DEFAULT_COMPRESSION})
    ->Args({13, 6, Z_DEFAULT_COMPRESSION})
    ->Args({13, 5, Z_DEFAULT_COMPRESSION})
    ->Args({13, 4, Z_DEFAULT_COMPRESSION})
    ->Args({12, 6, Z_DEFAULT_COMPRESSION})
    ->Args({12, 5, Z_DEFAULT_COMPRESSION})
    ->Args({11, 4, Z_DEFAULT_COMPRESSION})
    ->Args({10, 4, Z_DEFAULT_COMPRESSION})
    ->Args({13, 5, 1})
    ->Args({12, 5, 1});

}  // namespace

BENCHMARK_MAIN();
