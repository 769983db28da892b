#include "telnet/terminal.h"

#include <utility>

#include "gmcp/gmcp.h"
#include "log/log.h"
#include "telnet/cursor_report.h"
#include "term/term.h"

namespace tarnvel::telnet {

namespace {

// How long a client that speaks telnet is given to name its terminal type
// before the screen is drawn: from its first answer when that came before
// the probe text, else once its size is known. The clients that answer do
// so at once, with the window size.
constexpr auto kTypeWait = std::chrono::milliseconds(500);

// The longest wait for a client's first telnet answer, however far away
// it is.
constexpr auto kLongestAnswerWait = std::chrono::seconds(1);

// Answers written while probing have a deadline of their own: a client that
// sends requests but reads nothing must not hold the probe for ever.
constexpr auto kProbeWriteDeadline = std::chrono::seconds(10);

// The most answer bytes kept for the writer. Beyond it a client is sending
// requests faster than it reads the answers (AYT after AYT), and further
// answers are dropped rather than kept without bound.
constexpr std::size_t kMaxWaiting = 4096;

// The longest cursor report kept: "rows;columns" of up to 7 bytes.
constexpr std::size_t kReportLimit = 7;

// The answer to an AYT as a line of output.
constexpr std::string_view kYes = "\n[Yes]";

constexpr std::size_t kEatBuffer = 11;

// What tells a client that everything after it is compressed.
const std::string kCompressionStart = SubnegotiationBytes(tel::kMCCP2, "");

}  // namespace

Terminal::Terminal(net::Conn& conn, Options options, std::function<void()> wake)
    : conn_(conn),
      options_(options),
      wake_(std::move(wake)),
      reader_(conn, telnet_, options.lineLimit, [this] { news(); }) {}

// What the probe has learnt of the terminal so far.
struct Terminal::Answer {
  term::SizeFilter filter{'\n', kReportLimit};
  std::optional<WindowSize> naws;
  std::string buf = std::string(term::kReadBuffer, '\0');
  std::string data;
  // Bytes other than telnet's arrived: someone typed, or the terminal
  // answered.
  bool typed = false;
  // The client hung up.
  bool ended = false;
  // Until when a client that started negotiating before the probe text is
  // given to name its terminal types.
  std::optional<net::Clock::time_point> typesBy;
};

asio::awaitable<std::optional<net::NetError>> Terminal::Probe() {
  conn_.SetWriteDeadline(net::Clock::now() + kProbeWriteDeadline);
  // A terminal that never answers goes on as one whose player pressed
  // Enter (80x25) once the time is up, so that it cannot hold its place
  // among the connections not yet logged in for ever.
  const bool limited = options_.probeTimeout.count() > 0;
  const auto probeBy = limited ? net::Clock::now() + options_.probeTimeout
                               : net::Clock::time_point::max();
  Answer a;
  bool asked = true;
  if (const auto wait = answerWait(); wait.count() > 0) {
    // The probe text follows the offers only once it is known to be
    // needed; Nagle's algorithm must not hold it back behind them.
    conn_.Tune(net::Tuning{.noDelay = true});
    co_await conn_.Write(telnet_.Offers());
    co_await awaitTelnet(a, std::min(probeBy, net::Clock::now() + wait),
                         probeBy);
    asked = !told(a);
    if (asked) co_await conn_.Write(term::ProbeRequest());
  } else {
    co_await conn_.Write(telnet_.Offers() + term::ProbeRequest());
  }
  if (asked) {
    conn_.SetReadDeadline(probeBy);
    while (!a.ended && !a.filter.Done() && !a.naws) {
      const bool read = co_await readAnswer(a);
      if (!read) break;
    }
  }
  co_await awaitTypes(a);

  if (!a.ended && telnet_.Negotiating()) {
    telnet_.RequestHim(tel::kBinary, true);
    co_await conn_.Write(telnet_.TakeReplies());
  }
  reportOwed_ = asked && a.naws && !a.filter.Done();
  const bool plain = choosePlain();
  const term::Size size =
      a.naws ? term::Size{a.naws->width, a.naws->height}
             : term::ParseSize(a.filter.Done() ? a.filter.Result() : "");

  conn_.SetWriteDeadline(net::Clock::time_point::max());
  // In plain mode the screen's start only ends the probe text: without
  // one there is nothing to write.
  if (asked || !plain) {
    co_await conn_.Write(ScreenStart(size.width, size.height, plain));
  }
  screen_ = Renderer(size.width, size.height, plain, Mark::kNone);
  telnet_.AnswerAreYouThereApart(!plain);
  // The socket has told of the end once already; a later read could wait
  // for the login time-out before noticing.
  if (a.ended) co_return net::NetError{"EOF", false, true};
  // A report, or the Enter that stood for one, completed the answer: the
  // bytes read with it are gone already, and nothing more is owed.
  if (reportOwed_) co_await eatLateReport();
  news();
  co_return std::nullopt;
}

std::chrono::nanoseconds Terminal::answerWait() const {
  if (options_.answerWait.count() <= 0) return std::chrono::nanoseconds(0);
  // An answer takes a round trip; twice the one the connection measured
  // leaves room for a slower one, and the wait set covers the client's
  // own time.
  auto rtt =
      conn_.Transport().RoundTrip().value_or(std::chrono::microseconds(0));
  return std::min<std::chrono::nanoseconds>(options_.answerWait + 2 * rtt,
                                            kLongestAnswerWait);
}

asio::awaitable<bool> Terminal::readAnswer(Answer& a) {
  auto n = co_await conn_.Read(a.buf);
  if (!n) {
    a.ended = !n.error().timeout;
    co_return false;
  }
  a.data.clear();
  telnet_.Feed(std::string_view(a.buf.data(), *n), a.data);
  if (!a.data.empty()) a.typed = true;
  for (char ch : a.data) {
    if (a.filter.Feed(static_cast<unsigned char>(ch))) break;
  }
  if (auto s = telnet_.TakeSize()) a.naws = s;
  // Answers go out at once, since a client may wait for them before it
  // says more.
  if (telnet_.HasReplies()) co_await conn_.Write(telnet_.TakeReplies());
  co_return true;
}

asio::awaitable<void> Terminal::awaitTelnet(Answer& a,
                                            net::Clock::time_point rawBy,
                                            net::Clock::time_point probeBy) {
  conn_.SetReadDeadline(rawBy);
  for (;;) {
    // An Enter or a report typed ahead is an answer of its own.
    if (a.filter.Done()) break;
    if (telnet_.Negotiating() ? settled(a) : a.typed) break;
    const bool read = co_await readAnswer(a);
    if (!read) break;
    if (telnet_.Negotiating() && !a.typesBy) {
      a.typesBy = std::min(probeBy, net::Clock::now() + kTypeWait);
      conn_.SetReadDeadline(*a.typesBy);
    }
  }
}

asio::awaitable<void> Terminal::awaitTypes(Answer& a) {
  if (a.ended || !telnet_.Negotiating() || !telnet_.TypesPending()) co_return;
  // A client that negotiated before the probe text has had its time.
  const auto by = a.typesBy.value_or(net::Clock::now() + kTypeWait);
  if (net::Clock::now() >= by) co_return;
  conn_.SetReadDeadline(by);
  while (telnet_.TypesPending()) {
    const bool read = co_await readAnswer(a);
    if (!read) break;
  }
}

bool Terminal::settled(const Answer& a) const {
  const bool sized = a.naws || telnet_.HimState(tel::kNAWS).state == Q::kNo;
  return sized && !telnet_.TypesPending();
}

bool Terminal::told(const Answer& a) const {
  return telnet_.Negotiating() && (a.naws || choosePlain());
}

bool Terminal::choosePlain() const {
  switch (options_.layout) {
    case LayoutMode::kFull:
      return false;
    case LayoutMode::kPlain:
      return true;
    case LayoutMode::kAuto:
      break;
  }
  return WantsPlain(telnet_.TerminalTypes());
}

asio::awaitable<void> Terminal::eatLateReport() {
  term::SizeFilter filter('\n', kReportLimit);
  char scratch[kEatBuffer];
  std::string data;
  // One deadline for the whole wait: a client that keeps sending must not
  // keep the probe going.
  conn_.SetReadDeadline(net::Clock::now() + options_.lateReportWait);
  while (!filter.Done()) {
    auto n = co_await conn_.Read(scratch);
    if (!n || *n == 0) break;
    // Through telnet all the same, so that a negotiation cut in two here
    // does not leave its second half to the first prompt.
    data.clear();
    telnet_.Feed(std::string_view(scratch, *n), data);
    for (char ch : data) {
      if (filter.Feed(static_cast<unsigned char>(ch))) break;
    }
  }
  // A report that came is not owed any more; a line feed first leaves it
  // owed, since a terminal that edits lines sends the report with the line.
  if (filter.Done() && !filter.Result().empty()) reportOwed_ = false;
}

// Without a report owed, the line reader's read is handed out as it is: a
// coroutine here would be one more frame held by every waiting reader, for
// all the time its player types nothing.
asio::awaitable<LineResult> Terminal::ReadLine() {
  if (!reportOwed_) return reader_.ReadLine();
  return readOwed();
}

asio::awaitable<LineResult> Terminal::readOwed() {
  LineResult r = co_await reader_.ReadLine();
  if (auto* line = std::get_if<std::string>(&r)) {
    if (reportOwed_ && StripCursorReport(*line)) reportOwed_ = false;
  }
  co_return r;
}

asio::awaitable<std::optional<net::NetError>> Terminal::DiscardLine() {
  co_return co_await reader_.DiscardLine();
}

void Terminal::DropTypedAhead() { reader_.DropTypedAhead(); }

void Terminal::ServerEcho(bool on) {
  telnet_.RequestUs(tel::kEcho, on);
  news();
}

void Terminal::news() {
  std::string replies = telnet_.TakeReplies();
  if (waiting_.size() + replies.size() <= kMaxWaiting) waiting_.append(replies);
  if (auto s = telnet_.TakeSize()) resize_ = s;
  if (telnet_.TakeAreYouThere()) aytOwed_ = true;
  // The answers so far, the agreement among them, go out ahead of the
  // stream's start.
  if (!compressor_ && !startAfter_ && telnet_.Us(tel::kMCCP2))
    startAfter_ = waiting_.size();
  if ((!waiting_.empty() || resize_ || aytOwed_) && wake_) wake_();
}

std::string Terminal::Render(std::string_view msg) {
  std::string out;
  out.swap(waiting_);
  if (resize_) {
    out.append(screen_.Resize(resize_->width, resize_->height));
    resize_.reset();
  }
  // A GMCP message goes out only where the client asked for its package,
  // and outside the layout.
  if (auto name = gmcp::FrameName(msg)) {
    if (telnet_.SendsGmcp(*name)) out.append(msg);
    return out;
  }
  screen_.SetMark(ChooseMark(telnet_.Negotiating(), telnet_.Us(tel::kEOROption),
                             telnet_.Us(tel::kSGA)));
  if (std::exchange(aytOwed_, false)) out.append(screen_.Message(kYes));
  out.append(screen_.Message(msg));
  return out;
}

std::expected<std::string, CompressError> Terminal::Wire(std::string batch) {
  if (trouble_ == Stream::kFailed || batch.empty()) return std::string();
  const std::size_t lead = std::min(startAfter_.value_or(0), batch.size());
  startAfter_.reset();
  if (!compressor_) {
    if (trouble_ == Stream::kGivenUp || !telnet_.Us(tel::kMCCP2)) return batch;
    return startStream(std::move(batch), lead);
  }
  // The client asked for the stream to stop: its DONT is answered inside
  // the stream's last piece.
  if (!telnet_.Us(tel::kMCCP2)) {
    auto last = compressor_->Finish(batch);
    compressor_.reset();
    if (!last) return fail(last.error());
    return std::move(*last);
  }
  auto out = compressor_->Flush(batch);
  if (!out) return fail(out.error());
  return std::move(*out);
}

std::expected<std::string, CompressError> Terminal::startStream(
    std::string batch, std::size_t lead) {
  auto started = Compressor::Start(kStreamShape, options_.deflate);
  if (!started) {
    trouble_ = Stream::kGivenUp;
    return std::unexpected(started.error());
  }
  compressor_ = std::move(*started);
  auto rest = compressor_->Flush(std::string_view(batch).substr(lead));
  if (!rest) return fail(rest.error());
  batch.resize(lead);
  return batch + kCompressionStart + *rest;
}

std::unexpected<CompressError> Terminal::fail(CompressError e) {
  trouble_ = Stream::kFailed;
  compressor_.reset();
  return std::unexpected(std::move(e));
}

std::string Terminal::End() {
  std::string end = ScreenEnd(screen_.Height(), screen_.Plain());
  if (trouble_ == Stream::kFailed) return std::string();
  if (!compressor_) return end;
  auto last = compressor_->Finish(end);
  compressor_.reset();
  if (last) return std::move(*last);
  trouble_ = Stream::kFailed;
  log::Printf("compression failed at the end: {}", last.error().ToString());
  return std::string();
}

}  // namespace tarnvel::telnet
