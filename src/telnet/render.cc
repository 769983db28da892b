#include "telnet/render.h"

#include <fmt/format.h>

#include "telnet/telnet.h"
#include "term/term.h"
#include "text/fold.h"

namespace tarnvel::telnet {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kStatusColours = "\x1b[44m\x1b[37m\x1b[0K";
constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
constexpr char kGABytes[] = {static_cast<char>(tel::kIAC),
                             static_cast<char>(tel::kGA)};
constexpr char kEORBytes[] = {static_cast<char>(tel::kIAC),
                              static_cast<char>(tel::kEOR)};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the text of msg begins, after the colour sequences in front of it.
std::size_t textStart(std::string_view msg) {
  std::size_t i = 0;
  while (msg.substr(i).starts_with("\x1b[")) {
    std::size_t j = i + 2;
    while (j < msg.size() && (isDigit(msg[j]) || msg[j] == ';')) ++j;
    if (j == msg.size() || msg[j] != 'm') break;
    i = j + 1;
  }
  return i;
}

}  // namespace

Mark ChooseMark(bool negotiating, bool eorAgreed, bool goAheadSuppressed) {
  if (eorAgreed) return Mark::kEOR;
  if (negotiating && !goAheadSuppressed) return Mark::kGA;
  return Mark::kNone;
}

std::string_view MarkBytes(Mark m) {
  switch (m) {
    case Mark::kEOR:
      return {kEORBytes, sizeof kEORBytes};
    case Mark::kGA:
      return {kGABytes, sizeof kGABytes};
    case Mark::kNone:
      break;
  }
  return {};
}

std::optional<std::string_view> StatusText(std::string_view msg) {
  if (!msg.starts_with("\x1b[")) return std::nullopt;
  std::size_t i = 2;
  while (i < msg.size() && isDigit(msg[i])) ++i;
  if (i == 2) return std::nullopt;
  std::string_view rest = msg.substr(i);
  if (!rest.starts_with(";1H")) return std::nullopt;
  rest.remove_prefix(3);
  if (!rest.starts_with(kStatusColours)) return std::nullopt;
  rest.remove_prefix(kStatusColours.size());
  if (!rest.ends_with(kRestoreCursor)) return std::nullopt;
  rest.remove_suffix(kRestoreCursor.size());
  return rest;
}

std::string Renderer::Message(std::string_view msg) {
  if (msg.empty()) return {};
  std::string out = plain_ ? plain(msg) : full(msg);
  out.append(MarkBytes(mark_));
  return out;
}

std::string Renderer::full(std::string_view msg) {
  std::string body;
  if (auto status = StatusText(msg)) {
    // The status line sequence was made for the height the player had
    // when it was stored; the line is drawn where it is now.
    status_ = std::string(*status);
    body =
        term::Status(height_, width_) + *status_ + std::string(kRestoreCursor);
    msg = body;
  } else if (const std::size_t at = textStart(msg);
             at < msg.size() && msg[at] != '\n') {
    // Output starts at column 1 of the region's last row, which holds the
    // last line of output: text written there without a line end first
    // would cover it.
    body = std::string(msg.substr(0, at)) + "\n" + std::string(msg.substr(at));
    msg = body;
  }
  const std::string oseq = term::Output(height_);
  const std::string iseq = term::Input(height_);
  std::string out;
  out.reserve(oseq.size() + kReset.size() + msg.size() + iseq.size());
  out.append(oseq).append(kReset).append(msg).append(iseq);
  return text::Fold(out, width_ - 2);
}

std::string Renderer::promptLine() const {
  return fmt::format("{}\x1b[44m\x1b[37m{}{}", kReset, *status_, kReset);
}

std::string Renderer::plain(std::string_view msg) {
  // A client that marks prompts ends the prompt line itself; any other
  // needs the line end before the next output.
  std::string out;
  if (promptOpen_ && mark_ == Mark::kNone) out.append("\r\n");
  promptOpen_ = false;
  if (auto status = StatusText(msg)) {
    status_ = std::string(*status);
    out.append(promptLine());
    promptOpen_ = true;
    return out;
  }
  // Every message starts a line of its own; in plain mode the previous one
  // has ended its last line already.
  if (msg.front() == '\n') msg.remove_prefix(1);
  std::string text(kReset);
  text.append(msg);
  std::string folded = text::Fold(text, width_ - 2);
  if (!folded.ends_with("\r\n")) folded.append("\r\n");
  out.append(folded);
  if (status_ && inGame_) {
    out.append(promptLine());
    promptOpen_ = true;
  }
  return out;
}

std::string Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (plain_) return {};
  std::string out = term::ProbeEnd(height_);
  out.append(term::Status(height_, width_));
  out.append(status_ ? *status_
                     : fmt::format(" Terminal: {}x{}", width_, height_));
  out.append(term::Input(height_));
  return out;
}

std::string ScreenStart(int width, int height, bool plain) {
  if (plain) return "\x1b[0m\r\n";
  return term::ProbeEnd(height) + term::Setup(width, height);
}

std::string ScreenEnd(int height, bool plain) {
  if (plain) return std::string(kReset);
  return term::Reset(height);
}

}  // namespace tarnvel::telnet
