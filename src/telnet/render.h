// Turns the messages of a client's mailbox into the bytes its terminal gets,
// in the full screen layout or as plain lines, with marked prompts.
#ifndef TARNVEL_TELNET_RENDER_H_
#define TARNVEL_TELNET_RENDER_H_

#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::telnet {

// What ends every message, which always leaves the client waiting for
// input: IAC EOR where the client agreed to end-of-record marks, IAC GA
// where it speaks telnet and go-ahead is not suppressed, nothing for a
// client that negotiates nothing.
enum class Mark { kNone, kGA, kEOR };

// Picks the mark from what was negotiated.
Mark ChooseMark(bool negotiating, bool eorAgreed, bool goAheadSuppressed);

// The bytes of a mark ("" for kNone).
std::string_view MarkBytes(Mark m);

// Whether a message is a status-line update: the status line sequence
// (cursor to column 1 of some row, white on blue, line erased), the status
// text and a cursor restore. Returns the status text.
std::optional<std::string_view> StatusText(std::string_view msg);

// Renderer keeps what a client's writer needs between messages: the
// terminal size, the mode, the mark, and the last status text.
//
// In the full layout a message is written as Output(height), "\e[0m", the
// message and Input(height), folded to width - 2, then the mark: exactly
// the bytes of the layout, with a status update moved to the status line of
// the current height, and a line end put in front of the text of a message
// that does not start with one (after its colours), so that every message
// begins a line of its own in the output region. In plain mode there are no
// scroll regions, cursor saves or moves: each message is its lines, ending with
// CR LF, and the status appears after it as a prompt line (colours stay in both
// modes).
class Renderer {
 public:
  Renderer(int width, int height, bool plain, Mark mark)
      : width_(width), height_(height), plain_(plain), mark_(mark) {}

  // The bytes for one message; an empty message gives nothing at all.
  std::string Message(std::string_view msg);

  // Takes a new terminal size. Returns what re-lays the screen: in the
  // full layout the cleared screen with its status line (showing the last
  // status, or the size where there is none yet) and input line; nothing in
  // plain mode, where only the folding changes.
  std::string Resize(int width, int height);

  void SetMark(Mark m) { mark_ = m; }
  // In plain mode the status prompt follows output only while the player is
  // in the world: after leaving, the farewells stand alone.
  void SetInGame(bool inGame) { inGame_ = inGame; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Plain() const { return plain_; }

 private:
  std::string full(std::string_view msg);
  std::string plain(std::string_view msg);
  std::string promptLine() const;

  int width_;
  int height_;
  bool plain_;
  Mark mark_;
  std::optional<std::string> status_;
  bool inGame_ = true;
  // Plain mode: the last bytes written were a prompt line with no line end.
  bool promptOpen_ = false;
};

// The bytes that end the terminal probe and set up the screen: the layout's
// ProbeEnd and Setup, or in plain mode just a reset of the colours and a
// line end after the probe text.
std::string ScreenStart(int width, int height, bool plain);

// What gives the screen back at the end: Reset(height), or in plain mode
// only a reset of the colours.
std::string ScreenEnd(int height, bool plain);

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_RENDER_H_
