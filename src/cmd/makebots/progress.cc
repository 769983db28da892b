#include "cmd/makebots/progress.h"

#include <fmt/format.h>

#include <utility>

namespace tarnvel::makebots {
namespace {

// Back to the start of the line, and erase it.
constexpr std::string_view kErase = "\r\033[K";

// "3m40s", "12s", "1h5m".
std::string roughly(std::chrono::seconds left) {
  const auto s = left.count();
  if (s >= 3600) return fmt::format("{}h{}m", s / 3600, s % 3600 / 60);
  if (s >= 60) return fmt::format("{}m{}s", s / 60, s % 60);
  return fmt::format("{}s", s);
}

}  // namespace

Progress::Progress(bool terminal, std::int64_t total, Write write, Now now)
    : terminal_(terminal),
      total_(total),
      write_(std::move(write)),
      now_(std::move(now)),
      start_(now_()),
      drawn_(start_) {}

void Progress::Done(std::int64_t done) {
  if (!terminal_) return;
  const Clock::time_point now = now_();
  if (now - drawn_ < kEvery && done < total_) return;
  drawn_ = now;
  std::string line(kErase);
  line += Text(done, total_, now - start_);
  write_(line);
  shown_ = true;
}

void Progress::End() {
  if (!shown_) return;
  write_(kErase);
  shown_ = false;
}

std::string Progress::Text(std::int64_t done, std::int64_t total,
                           Clock::duration elapsed) {
  std::string text = fmt::format("Preparing bot accounts: {} of {} ({}%)", done,
                                 total, total > 0 ? done * 100 / total : 100);
  if (done > 0 && done < total) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        elapsed * (total - done) / done);
    text += ", about " + roughly(left) + " left";
  }
  return text;
}

}  // namespace tarnvel::makebots
