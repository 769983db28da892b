#include "text/unfold.h"

#include "text/utf8.h"

namespace tarnvel::text {

namespace {

// Returns the length of line without its trailing white space.
size_t trimmedLength(std::string_view line) {
  size_t keep = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    const Rune r = DecodeRune(line.substr(pos));
    pos += r.width;
    if (!r.valid || !IsSpace(r.value)) keep = pos;
  }
  return keep;
}

// Removes the complete SGR sequences at the start of s.
std::string_view skipSgr(std::string_view s) {
  while (s.size() >= 2 && s[0] == '\x1b' && s[1] == '[') {
    size_t j = 2;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
    if (j == s.size() || s[j] != 'm') break;
    s.remove_prefix(j + 1);
  }
  return s;
}

// True when the text after a line break starts with white space. The text
// is taken to end in a line feed, so at its end the answer is true.
bool beginsWithSpace(std::string_view s) {
  s = skipSgr(s);
  if (s.empty()) return true;
  const Rune r = DecodeRune(s);
  return r.valid && IsSpace(r.value);
}

}  // namespace

// Line by line: each line is written without its trailing white space, then
// its line break either as a line feed or, inside a paragraph, as a space.
// A line that is all white space always follows a kept line break (it starts
// with white space itself), so trimming never reaches into an earlier line.
std::string Unfold(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool afterLineFeed = true;  // the start counts as the end of a line
  size_t start = 0;
  while (true) {
    const size_t nl = in.find('\n', start);
    const std::string_view line =
        in.substr(start, nl == std::string_view::npos ? std::string_view::npos
                                                      : nl - start);
    const size_t keep = trimmedLength(line);
    out.append(line.substr(0, keep));
    if (keep > 0) afterLineFeed = false;
    if (nl == std::string_view::npos) break;
    if (!afterLineFeed && !beginsWithSpace(in.substr(nl + 1))) {
      out.push_back(' ');
    } else {
      out.push_back('\n');
      afterLineFeed = true;
    }
    start = nl + 1;
  }
  return out;
}

}  // namespace tarnvel::text
