/*
 * Turns the figures of a RunSummary into the text printed at the end of a run. SummaryText decides
 * which lines appear and in what order, while the helpers add up the counts per Failure and put
 * them into words.
 */
#include "cmd/swarm/summary.h"

#include <fmt/format.h>

namespace tarnvel::swarm {
namespace {

// Only exactly 1 goes without the "s": "1 bot", but "0 bots".
std::string plural(std::int64_t n, std::string_view one) {
  return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
}

// "(could not connect: 2, no answer in time: 1)" for the non-zero counts.
std::string reasons(const std::array<std::int64_t, kFailures>& counts,
                    std::int64_t stillTrying = 0) {
  // If all counts were zero the result would be "()", so SummaryText checks the total before it
  // asks for reasons.
  std::string text;
  auto add = [&text](std::string_view what, std::int64_t n) {
    if (n == 0) return;
    text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", what, n);
  };
  // The index into counts is the value of the Failure, so the reasons come out in the order of the
  // enum.
  for (int f = 0; f < kFailures; ++f) {
    add(FailureName(static_cast<Failure>(f)), counts[f]);
  }
  add("still trying at the end", stillTrying);
  return "(" + text + ")";
}

std::int64_t sum(const std::array<std::int64_t, kFailures>& counts) {
  std::int64_t total = 0;
  for (std::int64_t n : counts) total += n;
  return total;
}

}  // namespace

std::string SummaryText(const RunSummary& s) {
  std::string text = "Summary of the run:\n";
  auto line = [&text](std::string_view label, std::string_view value) {
    // The colon is joined to the label before padding, so both together fill the 16 columns.
    // "never logged in:" fills them exactly; a longer label would push its value out of line.
    text += fmt::format("  {:<16} {}\n", fmt::format("{}:", label), value);
  };
  // With nothing launched the range would end before it starts, as in BOT0 - BOT-1, so it is left
  // out.
  line("bots launched", s.launched == 0
                            ? std::string("0")
                            : fmt::format("{} (BOT{} - BOT{})", s.launched,
                                          s.first, s.first + s.launched - 1));
  line("logged in", fmt::format("{}, {}", plural(s.botsLoggedIn, "bot"),
                                plural(s.logins, "login")));
  const std::int64_t failed = sum(s.failed);
  line("failed logins", failed == 0
                            ? std::string("none")
                            : fmt::format("{} {}", failed, reasons(s.failed)));
  // A bot still on its first attempt has not been in either: neverIn {0, 1, 0, 1} with 1 still
  // trying makes 3 bots.
  const std::int64_t never = sum(s.neverIn) + s.stillTrying;
  if (never > 0) {
    line("never logged in", fmt::format("{} {}", plural(never, "bot"),
                                        reasons(s.neverIn, s.stillTrying)));
  }
  line("commands sent", fmt::format("{}", s.commands));
  line("bytes received", fmt::format("{}", s.bytesReceived));
  if (s.bytesInflated > 0)
    line("bytes inflated", fmt::format("{}", s.bytesInflated));
  line("run time",
       fmt::format("{:.1f} s",
                   std::chrono::duration<double>(s.runTime).count()));
  return text;
}

}  // namespace tarnvel::swarm
