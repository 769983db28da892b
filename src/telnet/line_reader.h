// Reads telnet-filtered lines of bounded length from a connection.
#ifndef TARNVEL_TELNET_LINE_READER_H_
#define TARNVEL_TELNET_LINE_READER_H_

#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "net/conn.h"
#include "telnet/line_buffer.h"
#include "telnet/telnet.h"

namespace tarnvel::telnet {

// The result of ReadLine: a whole line (line feed included), a line that did
// not fit, or the error that ended the read.
struct TooLong {};
using LineResult = std::variant<std::string, TooLong, net::NetError>;

// LineReader reads raw bytes from conn, passes them through the client's
// telnet layer and hands out lines of at most limit bytes. It keeps bytes
// read beyond a line for the next ReadLine; a reader made for one prompt and
// then dropped loses them. conn and telnet must outlive the reader; the
// telnet state belongs to the connection so that a sequence split across two
// readers is still consumed whole.
//
// Whenever what was read leaves answers for the client or a new window size
// in telnet, onReplies (if set) is called at once, before the line is
// complete, so that a client waiting on an answer (a timing mark) is not
// kept waiting for a line end.
class LineReader {
 public:
  LineReader(net::Conn& conn, Telnet& telnet, std::size_t limit,
             std::function<void()> onReplies = {})
      : conn_(conn),
        filter_(telnet),
        buf_(limit),
        onReplies_(std::move(onReplies)) {}

  // Reads up to and including the next line feed, under the connection's
  // current read deadline.
  asio::awaitable<LineResult> ReadLine();

  // After a TooLong: reads and drops bytes until the end of the line has been
  // consumed. Returns the error that stopped it early, if any.
  asio::awaitable<std::optional<net::NetError>> DiscardLine();

  // Forgets the bytes read beyond the last line.
  void DropTypedAhead() { buf_.Clear(); }

 private:
  net::Conn& conn_;
  Telnet& filter_;
  LineBuffer buf_;
  std::function<void()> onReplies_;
};

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_LINE_READER_H_
