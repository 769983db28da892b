/*
 * Renders values as text. Quote decodes its input rune by rune, copies what is printable and hands
 * the rest to appendEscaped, which writes numeric escapes through appendHex. FormatDuration works
 * backwards from the end of a stack buffer, with formatFraction and formatInteger moving the
 * shared index w down past each byte they write. The other functions delegate to fmt or pick a
 * literal.
 */
#include "text/format.h"

#include <fmt/format.h>

#include <algorithm>

#include "text/utf8.h"

namespace tarnvel::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the low digits * 4 bits of v, highest nibble first, and drops any above: 0x85 with 4
// digits gives "0085".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(v >> shift) & 0xF]);
  }
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

// Writes the digits of the fraction of v/10^prec into the end of buf (which
// ends at *w), trimmed of trailing zeros, with a "." when any digit remains.
// Returns v / 10^prec.
uint64_t formatFraction(char* buf, int* w, uint64_t v, int prec) {
  // Stays true after the first non-zero digit: v = 1500 with prec 3 skips two zeros, writes "5"
  // and ".", and returns 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--*w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--*w] = '.';
  return v;
}

// The loop body runs at least once, so zero still yields a digit, as in "1m0s".
void formatInteger(char* buf, int* w, uint64_t v) {
  do {
    buf[--*w] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    // One byte is written per invalid rune, so this relies on DecodeRune reporting width 1 for it;
    // a larger width would lose bytes.
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (r.value == '"' || r.value == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r.value));
    } else if (IsPrint(r.value)) {
      out.append(s.substr(0, r.width));
    } else {
      appendEscaped(out, r.value);
    }
    s.remove_prefix(r.width);
  }
  out.push_back('"');
  return out;
}

// Built right to left in a fixed buffer: the longest text,
// "-2562047h47m16.854775808s", has 25 bytes.
std::string FormatDuration(std::chrono::nanoseconds d) {
  char buf[32];
  int w = sizeof buf;
  const int64_t count = d.count();
  const bool negative = count < 0;
  // Negating in unsigned arithmetic keeps the most negative value exact.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(count)
                        : static_cast<uint64_t>(count);
  if (u < 1'000'000'000) {
    if (u == 0) return "0s";
    buf[--w] = 's';
    int prec;
    if (u < 1'000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      // The two bytes go in last first, because the buffer fills towards its start.
      buf[--w] = '\xB5';  // MICRO SIGN in UTF-8: C2 B5
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = formatFraction(buf, &w, u, prec);
    formatInteger(buf, &w, u);
  } else {
    buf[--w] = 's';
    u = formatFraction(buf, &w, u, 9);
    // 3605 seconds leave 5 here, then 60 minutes leave 0, then 1 hour remains: "1h0m5s".
    formatInteger(buf, &w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      formatInteger(buf, &w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        formatInteger(buf, &w, u);
      }
    }
  }
  if (negative) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

std::string Binary(uint64_t value, int width) {
  // fmt throws on a negative runtime width, so it is clamped to 0, meaning no padding.
  return fmt::format("{:0{}b}", value, std::max(width, 0));
}

std::string Signed(int64_t v, int width) {
  return fmt::format("{:+{}}", v, std::max(width, 0));
}

std::string Padded(int64_t v, int width) {
  return fmt::format("{:{}}", v, std::max(width, 0));
}

std::string Pointer(const void* p) {
  return fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(p));
}

std::string_view Bool(bool b) { return b ? "true" : "false"; }

}  // namespace tarnvel::text
