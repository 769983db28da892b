// The terminal at the other end of a connection: telnet, its size, its
// screen layout, and the lines the player types.
#ifndef TARNVEL_TELNET_TERMINAL_H_
#define TARNVEL_TELNET_TERMINAL_H_

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/conn.h"
#include "telnet/compressor.h"
#include "telnet/line_reader.h"
#include "telnet/render.h"
#include "telnet/telnet.h"

namespace tarnvel::telnet {

// How screens are drawn (Server.Layout): plain lines for clients that name
// themselves as unable to draw the layout, or always one way.
enum class LayoutMode { kAuto, kFull, kPlain };

// Terminal owns everything a connection needs to talk to a terminal: the
// telnet state, which lasts for the connection so that a sequence split
// across two reads or two prompts is still consumed whole; the window size;
// the layout (full or plain) and the renderer that draws messages in it.
//
// Bytes reach the connection in two ways only: Probe writes directly (before
// any writer runs), and everything later leaves through Render, whose result
// the session's single writer sends through Wire, and End. Telnet answers and
// window sizes that arrive while lines are read wait for the next Render; the
// wake-up handed to the constructor is called whenever some are waiting, so
// that the writer can come and take them.
//
// Every operation runs on the connection's executor.
class Terminal {
 public:
  struct Options {
    LayoutMode layout = LayoutMode::kAuto;
    // How long the probe waits for an answer; 0 or less waits for ever.
    std::chrono::nanoseconds probeTimeout = std::chrono::seconds(30);
    // The longest line a player can send, line end included.
    std::size_t lineLimit = 80;
    // How long the probe waits, beyond twice the connection's round trip,
    // for a client's first telnet answer before it asks the terminal for
    // its size; a client that tells its size, or names itself as one that
    // cannot draw the layout, in that time is never asked. 0 asks at once,
    // in the same write as the offers: a client that negotiates nothing
    // then gets offers and probe text in one piece, which a program that
    // reads the probe in a single read (swarm) needs.
    std::chrono::nanoseconds answerWait{0};
    // How long a cursor report may come after the window size that ended
    // the probe, and still be dropped there rather than met in the first
    // line.
    std::chrono::nanoseconds lateReportWait = std::chrono::milliseconds(10);
    // The zlib calls of an MCCP2 stream; tests make them fail.
    DeflateOps deflate = ZlibDeflateOps();
  };

  // conn must outlive the terminal. wake may be empty.
  Terminal(net::Conn& conn, Options options, std::function<void()> wake = {});
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Offers the telnet options, measures the terminal (a cursor report, a
  // window size, or Enter for 80x25), waits a moment for the terminal type
  // of a client that speaks telnet, picks the layout and draws the screen.
  // The probe text (screen cleared, cursor sent to the far corner, its
  // position asked for) is written only where needed: not to a client that
  // told its window size or named itself as unable to draw the layout
  // before it went out, which gets no cursor or clearing codes but the
  // layout's own (none in plain mode).
  // Returns once the answer is complete: at once after a report or Enter,
  // after a window size once the report owed with it came or its wait
  // ended. Returns the error when the
  // client hung up during the probe (a further read might not learn of it
  // again), nothing otherwise: a time-out or an unusable answer gives 80x25.
  asio::awaitable<std::optional<net::NetError>> Probe();

  // Reads the next typed line (line feed included), through telnet, under
  // the connection's current read deadline. A cursor report that the probe
  // left owed is taken out of the first line that carries it.
  asio::awaitable<LineResult> ReadLine();
  // After a TooLong: reads and drops bytes until the end of that line.
  // Returns the error that stopped it early, if any.
  asio::awaitable<std::optional<net::NetError>> DiscardLine();
  // Forgets whatever was read beyond the last line: lines typed ahead of a
  // prompt are not taken as its answer.
  void DropTypedAhead();

  // The bytes the writer sends for one message: waiting telnet answers, a
  // re-laid screen after a resize, in the full layout the answer to an AYT
  // as a line of output, then the message in the layout (an empty message
  // gives only what was waiting). A GMCP message (see gmcp::Frame) goes out
  // as it is where the client asked for its package, and is dropped
  // otherwise.
  std::string Render(std::string_view msg);
  // The bytes that carry batch, one write of the writer (what one or more
  // Renders gave), to the client: batch itself, or, once the client has
  // agreed to MCCP2, batch compressed up to a flush point, so that the
  // client can show all of it at once. The first compressed batch starts
  // with the start marker (IAC SB MCCP2 IAC SE), after the telnet answers
  // that came before the agreement; a client that turns MCCP2 off (DONT)
  // gets the end of the stream with the batch that answers it. An error
  // means that the stream cannot go on: the connection must close. After
  // one, nothing more is sent (a stream that never started sends batches as
  // they are, since the client never heard of it).
  [[nodiscard]] std::expected<std::string, CompressError> Wire(
      std::string batch);
  // What gives the screen back when the connection ends; it also ends the
  // compressed stream, if one runs, so that the client sees it end whole.
  // Empty when a broken stream leaves nothing to send. Called once, last.
  std::string End();

  // In plain mode the status prompt follows output only while the player is
  // in the world: after leaving, the farewells stand alone.
  void SetInGame(bool inGame) { screen_.SetInGame(inGame); }

  // Asks the client to leave echoing to the server (on) or to echo again
  // (off). Only for a client that speaks telnet; see HiddenInput.
  void ServerEcho(bool on);

  int Width() const { return screen_.Width(); }
  int Height() const { return screen_.Height(); }
  bool Plain() const { return screen_.Plain(); }
  // True once the client has sent any telnet command.
  bool Negotiating() const { return telnet_.Negotiating(); }
  // Whether the client agreed to GMCP, so that the game may build GMCP
  // messages for it.
  bool TakesGmcp() const { return telnet_.Us(tel::kGMCP); }
  // Whether the writer's output is compressed now.
  bool Compressing() const { return compressor_ != nullptr; }

 private:
  struct Answer;
  // The wait for a client's first telnet answer (see Options::answerWait).
  std::chrono::nanoseconds answerWait() const;
  // Reads once under the current deadline and takes in what came: telnet
  // (whose answers are written at once), a window size, the bytes of a
  // cursor report. Returns false when the read failed (a.ended when it was
  // not a time-out).
  asio::awaitable<bool> readAnswer(Answer& a);
  // Before the probe text: reads until rawBy while the client has neither
  // negotiated nor typed; once it negotiates, until its answers are
  // settled or its time for terminal types (within probeBy) is up.
  asio::awaitable<void> awaitTelnet(Answer& a, net::Clock::time_point rawBy,
                                    net::Clock::time_point probeBy);
  // Waits a moment for the terminal types still to come.
  asio::awaitable<void> awaitTypes(Answer& a);
  // Every request of the offers that can tell the size or the layout has
  // been answered: the window size is known or refused, and the terminal
  // types have all been named or refused.
  bool settled(const Answer& a) const;
  // A client that negotiates has told what the probe text would ask: its
  // window size, or that it cannot draw the layout (which needs no size).
  bool told(const Answer& a) const;
  // Waits, up to lateReportWait, for the cursor report of a terminal whose
  // window size ended the probe first, and drops it with whatever came
  // before it, through telnet all the same.
  asio::awaitable<void> eatLateReport();
  // ReadLine while a cursor report is owed: takes it out of the line.
  asio::awaitable<LineResult> readOwed();
  bool choosePlain() const;
  // Moves telnet's answers and a new window size to where Render takes
  // them, and wakes the writer when something waits.
  void news();
  // Starts the stream: the first lead bytes of batch as they are, the start
  // marker, the rest compressed.
  std::expected<std::string, CompressError> startStream(std::string batch,
                                                        std::size_t lead);
  // Marks the stream broken and returns e as the error.
  std::unexpected<CompressError> fail(CompressError e);

  net::Conn& conn_;
  Options options_;
  std::function<void()> wake_;
  Telnet telnet_;
  LineReader reader_;
  Renderer screen_{80, 25, false, Mark::kNone};
  // Telnet answers waiting for the writer, and a window size it has yet to
  // apply.
  std::string waiting_;
  std::optional<WindowSize> resize_;
  // An AYT arrived; in the full layout its answer is a line of output.
  bool aytOwed_ = false;
  // The probe ended on a window size before the terminal answered the
  // cursor report; a terminal that holds the answer in its line editing
  // sends it with the first line typed.
  bool reportOwed_ = false;
  // The MCCP2 stream while it runs; made when the first batch after the
  // client's agreement goes out, so that only a compressing connection
  // holds zlib's memory.
  std::unique_ptr<Compressor> compressor_;
  // How many bytes at the start of waiting_ were answered before the client
  // agreed to MCCP2 and go out ahead of the start marker.
  std::optional<std::size_t> startAfter_;
  enum class Stream { kNone, kFailed, kGivenUp };
  // kFailed: a stream started and broke, so the client cannot read anything
  // more. kGivenUp: zlib could not start one; the client, never told, reads
  // bytes as they are.
  Stream trouble_ = Stream::kNone;
};

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_TERMINAL_H_
