#include "text/fold.h"

#include <climits>
#include <cstdint>

#include "text/utf8.h"

namespace tarnvel::text {

namespace {

constexpr unsigned char kEsc = 0x1B;

bool isHardSpace(std::string_view in, size_t ip) {
  return ip + 2 < in.size() && static_cast<unsigned char>(in[ip]) == 0xE2 &&
         static_cast<unsigned char>(in[ip + 1]) == 0x90 &&
         static_cast<unsigned char>(in[ip + 2]) == 0xA0;
}

}  // namespace

// One pass over in. The only back-tracking is to the last break candidate of
// the current line: when a line has grown one visible character past width,
// the output is cut back to the candidate space, a line break written in its
// place, and the input after the candidate read again for the new line.
//
// State: vc counts the visible characters of the current output line;
// candIn/candOut are the input and output positions of the break candidate
// (candOut == 0: none; a candidate always follows a visible character, so it
// is never at output position 0); leading is true at the start of a line and
// after a hard space, where spaces are indentation; inCsi is true inside a
// control sequence.
std::string Fold(std::string_view in, int width) {
  const int64_t limit = width <= 0 ? INT_MAX : width;
  const size_t n = in.size();
  std::string out;
  out.reserve(2 * n);
  size_t ip = 0;
  int64_t vc = 0;
  size_t candIn = 0;
  size_t candOut = 0;
  bool leading = true;
  bool inCsi = false;

  while (ip < n) {
    const auto c = static_cast<unsigned char>(in[ip]);
    if (inCsi) {
      if (c >= 0x20 && c <= 0x7E) {
        // Parameter and intermediate bytes, then the final byte.
        out.push_back(static_cast<char>(c));
        inCsi = c < 0x40;
        ++ip;
        continue;
      }
      // Any other byte is handled as ordinary text; the sequence stays open.
    } else if (c == kEsc && ip + 1 < n && in[ip + 1] == '[') {
      out.append(in.substr(ip, 2));
      inCsi = true;
      ip += 2;
      continue;
    }

    if ((c & 0xC0) == 0x80) {
      out.push_back(static_cast<char>(c));
      ++ip;
      continue;
    }
    if (vc == limit && c == ' ') {
      while (ip < n && in[ip] == ' ') ++ip;
      if (ip < n) {
        out.append("\r\n");
        leading = true;
      }
      vc = 0;
      candIn = candOut = 0;
      continue;
    }
    if (vc > limit && candOut != 0) {
      // The spaces that collapsed into the candidate vanish with it: read
      // again they would become indentation and overfill the new line. As
      // at a full line, no break is written when only spaces remained.
      ip = candIn + 1;
      while (ip < n && in[ip] == ' ') ++ip;
      out.resize(candOut);
      if (ip < n) {
        out.append("\r\n");
        leading = true;
      }
      vc = 0;
      candIn = candOut = 0;
      continue;
    }
    if (c == '\n') {
      out.append("\r\n");
      vc = 0;
      candIn = candOut = 0;
      leading = true;
      ++ip;
      continue;
    }
    if (c == ' ') {
      if (!leading && out.back() == ' ') {
        ++ip;
        continue;
      }
      out.push_back(' ');
      ++vc;
      if (!leading) {
        candIn = ip;
        candOut = out.size() - 1;
      }
      ++ip;
      continue;
    }
    if (isHardSpace(in, ip)) {
      out.push_back(' ');
      ++vc;
      leading = true;
      ip += 3;
      continue;
    }
    out.push_back(static_cast<char>(c));
    leading = false;
    if (c < 0x7F) {
      ++vc;
    } else if (c >= 0xC0) {
      const Rune r = DecodeRune(in.substr(ip));
      if (!r.valid || !IsMark(r.value)) ++vc;
    }
    ++ip;
  }

  // A candidate that ends the text is a trailing space, trimmed below rather
  // than turned into a line break at the very end.
  if (vc > limit && candOut != 0 && candOut + 1 < out.size()) {
    out[candOut] = '\r';
    out.insert(candOut + 1, 1, '\n');
  }
  if (!leading) {
    const size_t last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos ? 0 : last + 1);
  }
  return out;
}

}  // namespace tarnvel::text
