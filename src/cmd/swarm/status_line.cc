#include "cmd/swarm/status_line.h"

#include <utility>

namespace tarnvel::swarm {
namespace {

// Back to the start of the line, and erase it.
constexpr std::string_view kErase = "\r\033[K";

}  // namespace

StatusLine::StatusLine(bool terminal, Write write)
    : terminal_(terminal), write_(std::move(write)) {}

void StatusLine::Show(std::string_view text) {
  if (!terminal_ || text == shown_) return;
  std::string out(kErase);
  out += text;
  write_(out);
  shown_ = text;
}

void StatusLine::Log(std::string_view line) {
  if (shown_.empty()) {
    write_(line);
    return;
  }
  std::string out(kErase);
  out += line;
  out += shown_;
  write_(out);
}

}  // namespace tarnvel::swarm
