// Terminal control: the size probe and the sequences of the screen layout.
//
// The screen of a terminal of H rows is laid out as an output region (rows
// 1 to H-3) where messages scroll, a status line (row H-2, white on blue)
// and a two-line input region (rows H-1 and H) where the player types in
// magenta. Everything here is a pure function of its arguments except
// GetSize, which talks to the connection.
#ifndef TARNVEL_TERM_TERM_H_
#define TARNVEL_TERM_TERM_H_

#include <array>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tarnvel::term {

// Cursor position: "\e[r;cH".
std::string CUP(int r, int c);

// Scrolling region from row t to row b: "\e[t;br".
std::string DECSTBM(int t, int b);

// Moves to the status line and prepares it (white on blue, line erased);
// the caller appends the status text and "\e8". width is not used.
std::string Status(int height, int width);

// Returns to the input region: its scrolling region, the saved input
// cursor position, and magenta text.
std::string Input(int height);

// The initial layout: the status line showing " Terminal: WxH", then Input.
std::string Setup(int width, int height);

// Switches to the output region, saving the input cursor position first;
// put in front of every message.
std::string Output(int height);

// Gives the whole screen back; written when a connection ends.
std::string Reset(int height);

// One row of ftab: a byte d matches when lo <= d <= hi; a matching byte is
// kept when keep is set; a repeat row may match any number of bytes.
struct FilterRow {
  bool keep;
  bool repeat;
  unsigned char lo;
  unsigned char hi;
};

// The filter for a cursor position report, ESC "[" row ";" column "R",
// which keeps "row;column". Its last row has no repeat.
inline constexpr std::array<FilterRow, 6> ftab = {{
    {false, false, 27, 27},
    {false, false, '[', '['},
    {true, true, '0', '9'},
    {true, false, ';', ';'},
    {true, true, '0', '9'},
    {false, false, 'R', 'R'},
}};

// The incremental form of filterSize, for readers that get their bytes in
// pieces (a socket): feed it bytes until Feed returns true.
class SizeFilter {
 public:
  SizeFilter(unsigned char term, std::size_t limit);

  // Tests one byte. Returns true when the filter has finished: Result()
  // then holds the kept bytes of a whole report, or is empty when term was
  // seen first or the kept bytes grew longer than limit. Bytes fed after
  // that are ignored.
  bool Feed(unsigned char d);

  bool Done() const { return done_; }
  const std::string& Result() const { return stg_; }

 private:
  bool finish(bool keep);

  unsigned char term_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  std::string stg_;
  bool done_ = false;
};

// Reads some bytes into buf and returns how many; 0 stands for end of
// input or a read error.
using ReadSome = std::function<std::size_t(std::span<char> buf)>;

// Size of the buffer through which filterSize and GetSize read; bytes read
// ahead of the end of the report are discarded.
inline constexpr std::size_t kReadBuffer = 4096;

// Extracts the size digits from a cursor position report read from r,
// skipping stray bytes before it. Returns "rows;columns", or empty when
// term comes first, the kept bytes exceed limit, or r fails.
std::string filterSize(const ReadSome& r, unsigned char term,
                       std::size_t limit);

struct Size {
  int width;
  int height;
  // Set by GetSize when reading the answer failed or met the end of input:
  // the connection is gone, and the socket has already reported it once.
  bool ended = false;
};

// The size used when the terminal gives no usable answer.
inline constexpr Size kDefaultSize = {80, 25};

// Bytes GetSize writes first: clear, the probe text, the cursor to the far
// corner, black on black, and the cursor position request.
std::string ProbeRequest();

// The size from the output of filterSize: the part after ";" is the width,
// the part before it the height; a part that is not a decimal number (an
// empty one included), or a report without ";", leaves that default.
Size ParseSize(std::string_view size);

// Bytes GetSize writes last: reset, clear, the cursor on the bottom line,
// and that position saved as the input position that Input restores.
std::string ProbeEnd(int height);

namespace detail {

// GetSize talks either to a client's connection (Read and Write with errors
// as values and the connection's deadlines) or to a bare Asio stream.
template <typename S>
concept ConnLike = requires(S& s, std::span<char> buf, std::string_view data) {
  s.Read(buf);
  s.Write(data);
};

inline constexpr auto asTuple =
    asio::experimental::as_tuple(asio::use_awaitable);

// Writes all of data; errors are ignored.
template <typename S>
asio::awaitable<void> writeAll(S& rw, std::string_view data) {
  if constexpr (ConnLike<S>) {
    co_await rw.Write(data);
  } else {
    co_await asio::async_write(rw, asio::buffer(data), asTuple);
  }
}

// Reads some bytes into buf: how many, and whether the read failed.
template <typename S>
asio::awaitable<std::pair<std::size_t, bool>> readSome(S& rw,
                                                       std::span<char> buf) {
  if constexpr (ConnLike<S>) {
    auto n = co_await rw.Read(buf);
    if (!n) co_return std::pair<std::size_t, bool>{0, true};
    co_return std::pair<std::size_t, bool>{*n, false};
  } else {
    auto [ec, n] = co_await rw.async_read_some(
        asio::buffer(buf.data(), buf.size()), asTuple);
    co_return std::pair<std::size_t, bool>{n, bool(ec)};
  }
}

}  // namespace detail

// Probes the terminal on rw, a client's connection (anything with Read and
// Write as a client::Conn has them) or an Asio stream with async_write_some
// and async_read_some: writes ProbeRequest, reads the answer up to a whole
// report or a line feed (the player pressing Enter), writes ProbeEnd and
// returns the size. Never fails: a read error or an unusable answer gives
// kDefaultSize, and write errors are ignored. A failed read also sets ended
// in the result: the caller must not wait on another read, which may never
// learn of the end a second time. There is no time limit of its own; a
// caller that wants one sets the connection's read deadline, or cancels or
// closes rw. REQUIRES: rw outlives the wait.
template <typename ReadWriter>
asio::awaitable<Size> GetSize(ReadWriter& rw) {
  co_await detail::writeAll(rw, ProbeRequest());
  SizeFilter filter('\n', 7);
  std::string buf(kReadBuffer, '\0');
  bool ended = false;
  while (!filter.Done()) {
    auto [n, failed] = co_await detail::readSome(rw, std::span<char>(buf));
    for (std::size_t i = 0; i < n && !filter.Feed(buf[i]); ++i) {
    }
    if (failed) {
      ended = true;
      break;
    }
  }
  Size size = ParseSize(filter.Done() ? filter.Result() : "");
  size.ended = ended;
  co_await detail::writeAll(rw, ProbeEnd(size.height));
  co_return size;
}

}  // namespace tarnvel::term

#endif  // TARNVEL_TERM_TERM_H_
