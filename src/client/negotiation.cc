// The client's side of telnet: the terminal probe with the offers, handing
// answers and window sizes to the writer, and rendering for the writer.
#include <string>

#include "client/client.h"
#include "mailbox/mailbox.h"

namespace tarnvel::client {

namespace {

// How long a client that speaks telnet is given, once its size is known,
// to name its terminal type before the screen is drawn. The clients that
// answer do so at once, with the window size.
constexpr auto kTypeWait = std::chrono::milliseconds(500);

// Answers written while probing have a deadline of their own: a client that
// sends requests but reads nothing must not hold the probe for ever.
constexpr auto kProbeWriteDeadline = std::chrono::seconds(10);

// The most answer bytes kept for the writer. Beyond it a client is sending
// requests faster than it reads the answers (AYT after AYT), and further
// answers are dropped rather than kept without bound.
constexpr std::size_t kMaxTelnetOut = 4096;

bool choosePlain(const telnet::Telnet& telnet) {
  switch (cfg.layout) {
    case LayoutMode::kFull:
      return false;
    case LayoutMode::kPlain:
      return true;
    case LayoutMode::kAuto:
      break;
  }
  return telnet::WantsPlain(telnet.TerminalTypes());
}

}  // namespace

asio::awaitable<term::Size> client::probe() {
  TCPConn.SetWriteDeadline(net::Clock::now() + kProbeWriteDeadline);
  co_await TCPConn.Write(telnet.Offers() + term::ProbeRequest());
  term::SizeFilter filter('\n', 7);
  std::optional<telnet::WindowSize> naws;
  std::string buf(term::kReadBuffer, '\0');
  std::string data;
  bool ended = false;
  // Feeds what was read through telnet; answers go out at once, since a
  // client may wait for them before it reports anything.
  auto feed = [&](std::size_t n) -> asio::awaitable<void> {
    data.clear();
    telnet.Feed(std::string_view(buf.data(), n), data);
    for (char ch : data) {
      if (filter.Feed(static_cast<unsigned char>(ch))) break;
    }
    if (auto s = telnet.TakeSize()) naws = s;
    if (telnet.HasReplies()) co_await TCPConn.Write(telnet.TakeReplies());
  };

  // A terminal that never answers goes on as one whose player pressed
  // Enter (80x25) once the time is up, so that it cannot hold its place
  // among the connections not yet logged in for ever.
  const bool limited = cfg.probeTimeout.count() > 0;
  TCPConn.SetReadDeadline(limited ? net::Clock::now() + cfg.probeTimeout
                                  : net::Clock::time_point::max());
  while (!filter.Done() && !naws) {
    auto n = co_await TCPConn.Read(buf);
    if (!n) {
      ended = !n.error().timeout;
      break;
    }
    co_await feed(*n);
  }
  if (!ended && telnet.Negotiating() && telnet.TypesPending()) {
    TCPConn.SetReadDeadline(net::Clock::now() + kTypeWait);
    while (telnet.TypesPending()) {
      auto n = co_await TCPConn.Read(buf);
      if (!n) {
        ended = !n.error().timeout;
        break;
      }
      co_await feed(*n);
    }
  }

  if (!ended && telnet.Negotiating()) {
    telnet.RequestHim(telnet::tel::kBinary, true);
    co_await TCPConn.Write(telnet.TakeReplies());
  }
  reportOwed = naws && !filter.Done();
  plain = choosePlain(telnet);
  term::Size size = naws
                        ? term::Size{naws->width, naws->height}
                        : term::ParseSize(filter.Done() ? filter.Result() : "");
  size.ended = ended;
  co_return size;
}

void client::telnetNews() {
  std::string replies = telnet.TakeReplies();
  if (telnetOut.size() + replies.size() <= kMaxTelnetOut)
    telnetOut.append(replies);
  if (auto s = telnet.TakeSize()) resize = s;
  if (!telnetOut.empty() || resize) mailbox::Send(uid, true, "");
}

std::string client::render(std::string_view msg) {
  std::string out;
  out.swap(telnetOut);
  if (resize) {
    out.append(screen.Resize(resize->width, resize->height));
    width = resize->width;
    height = resize->height;
    rseq = telnet::ScreenEnd(height, plain);
    oseq = term::Output(height);
    iseq = term::Input(height);
    resize.reset();
  }
  screen.SetMark(telnet::ChooseMark(telnet.Negotiating(),
                                    telnet.Us(telnet::tel::kEOROption),
                                    telnet.Us(telnet::tel::kSGA)));
  out.append(screen.Message(msg));
  return out;
}

}  // namespace tarnvel::client
