// Folding a room description of about 2 KB with colour sequences to an
// 80-column terminal (width 78), as the client writer does for every message.
#include <benchmark/benchmark.h>

#include <string>

#include "text/fold.h"

namespace {

// Builds one coloured text and folds that same text to width 78 in every iteration. The text is
// made before the loop, so its construction is not timed, while creating and destroying the folded
// string is.
std::string roomDescription() {
  const std::string paragraph =
      "\x1b[36mThe Great Hall\x1b[0m\n"
      "You are standing in a vast hall whose vaulted ceiling is lost in "
      "shadow. Tall windows of \x1b[33mstained glass\x1b[0m throw pools of "
      "coloured light across the flagstones, and a long oak table runs the "
      "length of the room, scarred by centuries of feasting. Tapestries "
      "showing hunts and battles hang from the walls; one of them, near the "
      "\x1b[1mnorth\x1b[22m door, stirs as if something moved behind it.\n";
  // Whole paragraphs are added until 2048 bytes are reached: at 413 bytes each, four give 1652 and
  // the fifth 2065.
  std::string text;
  while (text.size() < 2048) text += paragraph;
  text += "\x1b[36mYou see exits: north, east, south and west.\x1b[0m\n";
  return text;
}

void BM_FoldRoomDescription(benchmark::State& state) {
  const std::string text = roomDescription();
  for (auto _ : state) {
    std::string folded = tarnvel::text::Fold(text, 78);
    benchmark::DoNotOptimize(folded);
  }
  // Throughput counts the bytes of the unfolded input, not of the folded result.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FoldRoomDescription);

}  // namespace

BENCHMARK_MAIN();
