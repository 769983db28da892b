/*
 * Builds the escape sequences that divide a terminal into output, status and input areas, and
 * works out its size from a cursor position report. Output saves the cursor and Input restores it,
 * so messages written between them leave the typing position alone. The probe runs from
 * ProbeRequest through SizeFilter and ParseSize to ProbeEnd, which saves the first typing
 * position.
 */
#include "term/term.h"

#include <fmt/format.h>

#include <charconv>

namespace tarnvel::term {

std::string CUP(int r, int c) { return fmt::format("\x1b[{};{}H", r, c); }

std::string DECSTBM(int t, int b) { return fmt::format("\x1b[{};{}r", t, b); }

std::string Status(int height, int /*width*/) {
  return CUP(height - 2, 1) + "\x1b[44m\x1b[37m\x1b[0K";
}

std::string Input(int height) {
  // Setting the scrolling region moves the cursor home, so the restore has to come after it.
  return DECSTBM(height - 1, height) +
         "\x1b"
         "8\x1b[0m\x1b[35m";
}

std::string Setup(int width, int height) {
  return Status(height, width) +
         fmt::format(" Terminal: {}x{}", width, height) + Input(height);
}

std::string Output(int height) {
  return "\x1b"
         "7" +
         DECSTBM(1, height - 3) + CUP(height - 3, 1);
}

std::string Reset(int height) {
  return "\x1b"
         "7" +
         DECSTBM(1, height) + CUP(height, 1) + "\x1b[0m";
}

SizeFilter::SizeFilter(unsigned char term, std::size_t limit)
    : term_(term), limit_(limit) {}

bool SizeFilter::finish(bool keep) {
  if (!keep) stg_.clear();
  done_ = true;
  return true;
}

bool SizeFilter::Feed(unsigned char d) {
  if (done_) return true;
  for (;;) {
    if (d == term_) return finish(false);
    const FilterRow& row = ftab[pos_];
    if (d >= row.lo && d <= row.hi) {
      if (row.keep) {
        stg_.push_back(static_cast<char>(d));
        // With a limit of 7, "1234;12" passes, while the eighth kept byte of "1234;123" ends the
        // filter with an empty result.
        if (stg_.size() > limit_) return finish(false);
        if (row.repeat) return false;
      }
      if (++pos_ == ftab.size()) return finish(true);
      return false;
    }
    if (!row.repeat) {
      // Start over; the byte that failed is not tried against row 0.
      pos_ = 0;
      stg_.clear();
      return false;
    }
    // A repeat row has ended: try the same byte on the next row. The last
    // row has no repeat, so pos_ stays within ftab.
    ++pos_;
  }
}

std::string ProbeRequest() {
  // A smaller terminal clamps the move to 255;255 to its last row and column, so the position it
  // reports is its size.
  return "\x1b[2J" + CUP(3, 1) +
         "     Will try to determine terminal size,\r\n"
         "     otherwise 80x25 will be assumed.\r\n"
         "     Hit enter to continue..." +
         CUP(255, 255) + "\x1b[30m\x1b[40m\x1b[6n";
}

namespace {

// Parses a whole decimal number into out; leaves out alone otherwise.
void parseDecimal(std::string_view s, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (!s.empty() && ec == std::errc() && end == s.data() + s.size())
    out = value;
}

}  // namespace

Size ParseSize(std::string_view size) {
  Size result = kDefaultSize;
  const auto semi = size.find(';');
  // Without this return, npos + 1 would wrap to 0 and "2580" would be read as both height and
  // width.
  if (semi == std::string_view::npos) return result;
  parseDecimal(size.substr(0, semi), result.height);
  parseDecimal(size.substr(semi + 1), result.width);
  return result;
}

std::string ProbeEnd(int height) {
  return "\x1b[0m\x1b[2J" + CUP(height, 1) +
         "\x1b"
         "7";
}

}  // namespace tarnvel::term
