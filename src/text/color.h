// Colour tags such as "[RED]" and the terminal sequences they stand for.
#ifndef TARNVEL_TEXT_COLOR_H_
#define TARNVEL_TEXT_COLOR_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvel::text {

struct ColorEntry {
  std::string_view tag;       // "[RED]"
  std::string_view sequence;  // "\x1b[31m"
};

// A fixed, read-only map from colour tag to ANSI SGR sequence. Being a
// constant, it is usable from any start-up code and from any thread.
class ColorTable {
 public:
  static constexpr size_t kSize = 21;
  using const_iterator = const ColorEntry*;

  constexpr explicit ColorTable(const std::array<ColorEntry, kSize>& entries)
      : entries_(entries) {}

  constexpr size_t size() const { return kSize; }
  constexpr const_iterator begin() const { return entries_.data(); }
  constexpr const_iterator end() const { return entries_.data() + kSize; }

  // Returns the entry whose tag equals tag exactly (case-sensitive), or end().
  constexpr const_iterator find(std::string_view tag) const {
    for (const ColorEntry& e : entries_) {
      if (e.tag == tag) return &e;
    }
    return end();
  }
  constexpr bool contains(std::string_view tag) const {
    return find(tag) != end();
  }

 private:
  std::array<ColorEntry, kSize> entries_;
};

// The 21 colour tags. "[BROWN]" and "[YELLOW]" share a sequence, and so do
// "[BGBROWN]" and "[BGYELLOW]". No sequence contains a "]".
inline constexpr ColorTable colorTable({{
    {"[RESET]", "\x1b[0m"},      {"[BOLD]", "\x1b[1m"},
    {"[NORMAL]", "\x1b[22m"},    {"[BLACK]", "\x1b[30m"},
    {"[RED]", "\x1b[31m"},       {"[GREEN]", "\x1b[32m"},
    {"[BROWN]", "\x1b[33m"},     {"[YELLOW]", "\x1b[33m"},
    {"[BLUE]", "\x1b[34m"},      {"[MAGENTA]", "\x1b[35m"},
    {"[CYAN]", "\x1b[36m"},      {"[WHITE]", "\x1b[37m"},
    {"[BGBLACK]", "\x1b[40m"},   {"[BGRED]", "\x1b[41m"},
    {"[BGGREEN]", "\x1b[42m"},   {"[BGBROWN]", "\x1b[43m"},
    {"[BGYELLOW]", "\x1b[43m"},  {"[BGBLUE]", "\x1b[44m"},
    {"[BGMAGENTA]", "\x1b[45m"}, {"[BGCYAN]", "\x1b[46m"},
    {"[BGWHITE]", "\x1b[47m"},
}});

// Returns a copy of in with every colour tag of colorTable replaced by its
// sequence. Anything in square brackets that is not a tag ("[PINK]",
// "[red]") is kept as it is. Text without a "]" is returned unchanged at
// once.
std::string Colorize(std::string_view in);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_COLOR_H_
