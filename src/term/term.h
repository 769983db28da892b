// Terminal control: the size probe and the sequences of the screen layout.
//
// The screen of a terminal of H rows is laid out as an output region (rows
// 1 to H-3) where messages scroll, a status line (row H-2, white on blue)
// and a two-line input region (rows H-1 and H) where the player types in
// magenta. Everything here is a pure function of its arguments; the probe
// that talks to the terminal is telnet::Terminal's.
#ifndef TARNVEL_TERM_TERM_H_
#define TARNVEL_TERM_TERM_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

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

// Extracts the size digits ("rows;columns") from a cursor position report,
// skipping stray bytes before it: feed it the bytes as they arrive until
// Feed returns true.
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

// The size of the reads of the probe; bytes read ahead of the end of the
// report are not kept as typed input.
inline constexpr std::size_t kReadBuffer = 4096;

struct Size {
  int width;
  int height;
};

// The size used when the terminal gives no usable answer.
inline constexpr Size kDefaultSize = {80, 25};

// Bytes the probe writes first: clear, the probe text, the cursor to the far
// corner, black on black, and the cursor position request.
std::string ProbeRequest();

// The size from the result of a SizeFilter: the part after ";" is the width,
// the part before it the height; a part that is not a decimal number (an
// empty one included), or a report without ";", leaves that default.
Size ParseSize(std::string_view size);

// Bytes the probe writes last: reset, clear, the cursor on the bottom line,
// and that position saved as the input position that Input restores.
std::string ProbeEnd(int height);

}  // namespace tarnvel::term

#endif  // TARNVEL_TERM_TERM_H_
