// Reading a zone-sized record jar: about 1 MB of location and item records
// with aligned fields, list lines, comments and free-text descriptions.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "recordjar/recordjar.h"

namespace {

// Generates a synthetic zone in memory and parses it again and again, so no disk access is timed.
// zoneText writes a header record and then numbered locations until the text is large enough. Each
// pass needs a new stream, since reading uses one up, and so the copy of the text into that stream
// is timed along with the parse.
std::string zoneText(std::size_t size) {
  std::string out =
      "// Generated zone for the reader benchmark.\n"
      "     Ref: MILLBROOK\n"
      "    Zone: Town of Millbrook\n"
      "  Author: Benchmark\n"
      "Disabled: false\n"
      "\n"
      "A zone written only to be read back.\n"
      "%%\n";
  // The blank line, the indented line and the colon in the sign all look like record syntax, but
  // here they are plain description text.
  const std::string description =
      "You are standing in a wide street paved with worn cobbles. Tall\n"
      "houses of grey stone lean over it from both sides, their upper\n"
      "floors almost touching above your head.\n"
      "\n"
      "  A faded sign reads: \"Mind the gap\".\n";
  // The size is checked only between records, so the text ends on a complete record and may run
  // slightly over.
  for (int i = 0; out.size() < size; ++i) {
    out += "      Ref: L" + std::to_string(i) + "\n";
    out += "     Name: a cobbled street, part " + std::to_string(i) + "\n";
    out += "  Aliases: STREET +COBBLED COBBLED:STREET\n";
    // Record 5 leads east to L6, west to L4 and north to I5; record 0 has no predecessor, so its
    // west exit leads back to L0.
    out += "    Exits: E\u2192L" + std::to_string(i + 1) + " W\u2192L" +
           std::to_string(i > 0 ? i - 1 : 0) + " N\u2192I" + std::to_string(i) +
           "\n";
    out += "   Vetoes: COMBAT\u2192The city guard would not like that.\n";
    out += "         : DROP\u2192Littering is frowned upon here.\n";
    out += "   Health: AFTER\u219210S MAXIMUM\u219230 RESTORE\u21922\n";
    out += "Inventory: I" + std::to_string(i) + " D" + std::to_string(i) + "\n";
    out += "// A comment between the fields.\n";
    out += "   Action: AFTER\u21921M JITTER\u21922M\n";
    out += " OnAction: A dog barks somewhere in the distance.\n";
    out += "         : A cart rattles past on the cobbles.\n";
    out += "\n" + description + "%%\n";
  }
  return out;
}

void BM_ReadZone(benchmark::State& state) {
  const std::string text = zoneText(1 << 20);
  std::size_t records = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    // The jar dies at the end of each iteration, so its destruction is timed as well.
    tarnvel::recordjar::Jar jar = tarnvel::recordjar::Read(in, "DESCRIPTION");
    records = jar.size();
    benchmark::DoNotOptimize(jar);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ReadZone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
