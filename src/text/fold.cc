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
  // Every step writes at most two bytes per byte it consumes, and a break
  // puts its two bytes where the candidate and the byte after it were, so
  // op <= 2 * ip throughout; the final break inserts one byte more.
  std::string out(2 * n + 1, '\0');
  char* const buf = out.data();
  size_t op = 0;
  size_t ip = 0;
  int64_t vc = 0;
  size_t candIn = 0;
  size_t candOut = 0;
  bool leading = true;
  bool inCsi = false;

  while (ip < n) {
    // Fast path, same result as the steps below: printable ASCII other than
    // space, on a line with room left, is copied and counted.
    if (!inCsi && vc < limit) {
      const size_t runStart = ip;
      while (ip < n && vc < limit) {
        const auto c = static_cast<unsigned char>(in[ip]);
        if (c <= ' ' || c >= 0x7F) break;
        buf[op++] = static_cast<char>(c);
        ++vc;
        ++ip;
      }
      if (ip != runStart) {
        leading = false;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(in[ip]);
    if (inCsi) {
      if (c >= 0x20 && c <= 0x7E) {
        // Parameter and intermediate bytes, then the final byte.
        buf[op++] = static_cast<char>(c);
        inCsi = c < 0x40;
        ++ip;
        continue;
      }
      // Any other byte is handled as ordinary text; the sequence stays open.
    } else if (c == kEsc && ip + 1 < n && in[ip + 1] == '[') {
      buf[op++] = static_cast<char>(kEsc);
      buf[op++] = '[';
      inCsi = true;
      ip += 2;
      continue;
    }

    if ((c & 0xC0) == 0x80) {
      buf[op++] = static_cast<char>(c);
      ++ip;
      continue;
    }
    if (vc == limit && c == ' ') {
      while (ip < n && in[ip] == ' ') ++ip;
      if (ip < n) {
        buf[op++] = '\r';
        buf[op++] = '\n';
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
      op = candOut;
      if (ip < n) {
        buf[op++] = '\r';
        buf[op++] = '\n';
        leading = true;
      }
      vc = 0;
      candIn = candOut = 0;
      continue;
    }
    if (c == '\n') {
      buf[op++] = '\r';
      buf[op++] = '\n';
      vc = 0;
      candIn = candOut = 0;
      leading = true;
      ++ip;
      continue;
    }
    if (c == ' ') {
      if (!leading && buf[op - 1] == ' ') {
        ++ip;
        continue;
      }
      if (!leading) {
        candIn = ip;
        candOut = op;
      }
      buf[op++] = ' ';
      ++vc;
      ++ip;
      continue;
    }
    if (isHardSpace(in, ip)) {
      buf[op++] = ' ';
      ++vc;
      leading = true;
      ip += 3;
      continue;
    }
    buf[op++] = static_cast<char>(c);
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
  if (vc > limit && candOut != 0 && candOut + 1 < op) {
    for (size_t i = op; i > candOut + 1; --i) buf[i] = buf[i - 1];
    buf[candOut] = '\r';
    buf[candOut + 1] = '\n';
    ++op;
  }
  if (!leading) {
    while (op > 0 && buf[op - 1] == ' ') --op;
  }
  out.resize(op);
  return out;
}

}  // namespace tarnvel::text
