/*
 * Tries each escape character from left to right and erases the first complete report found,
 * leaving other sequences alone.
 */
#include "telnet/cursor_report.h"

namespace tarnvel::telnet {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the report that starts at i, or 0.
std::size_t reportAt(const std::string& s, std::size_t i) {
  if (s.compare(i, 2, "\x1b[") != 0) return 0;
  std::size_t j = i + 2;
  const std::size_t rowStart = j;
  while (j < s.size() && isDigit(s[j])) ++j;
  // A row without digits, an early end or another separator yields 0, so a colour code such as ESC
  // [31m stays.
  if (j == rowStart || j >= s.size() || s[j] != ';') return 0;
  const std::size_t colStart = ++j;
  while (j < s.size() && isDigit(s[j])) ++j;
  if (j == colStart || j >= s.size() || s[j] != 'R') return 0;
  // For "ab", ESC, "[5;7R", i is 2 and j stops on the R at 7, so the length is 6.
  return j + 1 - i;
}

}  // namespace

bool StripCursorReport(std::string& line) {
  for (std::size_t i = line.find('\x1b'); i != std::string::npos;
       i = line.find('\x1b', i + 1)) {
    if (std::size_t n = reportAt(line, i)) {
      line.erase(i, n);
      return true;
    }
  }
  return false;
}

}  // namespace tarnvel::telnet
