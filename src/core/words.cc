/*
 * Splits, trims and upper-cases UTF-8 text and draws random indexes. ASCII is handled directly and
 * other bytes go through utf8proc. A byte that does not decode counts as one non-space character,
 * so the loops move forward on malformed input too.
 */
#include "core/words.h"

#include <utf8proc.h>

#include <random>

namespace tarnvel::core {

namespace {

bool asciiSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the white-space character at the front of s, or 0 when s
// does not start with one.
size_t spaceAt(std::string_view s) {
  // Reads the first byte unchecked, so s must not be empty; splitWords calls this only while i is
  // inside the text.
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return asciiSpace(c) ? 1 : 0;
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (n <= 0) return 0;
  // U+0085 (next line) is a control character by category, so the switch below would not see it as
  // a space.
  if (cp == 0x85) return static_cast<size_t>(n);
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return static_cast<size_t>(n);
    default:
      return 0;
  }
}

// The length of the (non-space) character at the front of s; an invalid
// byte counts as one character.
size_t charAt(std::string_view s) {
  if (static_cast<unsigned char>(s[0]) < 0x80) return 1;
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size()), &cp);
  return n <= 0 ? 1 : static_cast<size_t>(n);
}

}  // namespace

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  // npos means that no word is open, so a run of several spaces adds no empty words.
  size_t start = std::string_view::npos;
  while (i < text.size()) {
    size_t sp = spaceAt(text.substr(i));
    if (sp > 0) {
      if (start != std::string_view::npos) {
        words.push_back(text.substr(start, i - start));
        start = std::string_view::npos;
      }
      i += sp;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    i += charAt(text.substr(i));
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32)
                                         : static_cast<char>(c));
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    utf8proc_uint8_t enc[4];
    // The upper-case form can differ in length: U+0131 takes two bytes and becomes the one-byte
    // "I". Output therefore grows by len while input advances by n.
    auto len = utf8proc_encode_char(utf8proc_toupper(cp), enc);
    out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(len));
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string_view trimSpace(std::string_view text) {
  auto words = splitWords(text);
  if (words.empty()) return {};
  // The words are views into text, so pointer differences give offsets: "  a b " yields offset 2
  // and length 3.
  const char* first = words.front().data();
  const char* last = words.back().data() + words.back().size();
  return text.substr(static_cast<size_t>(first - text.data()),
                     static_cast<size_t>(last - first));
}

size_t randomIndex(size_t n) {
  // One generator per thread, seeded on first use, so callers need no lock.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  // The upper bound is inclusive, hence n - 1, which would wrap around for n = 0.
  return std::uniform_int_distribution<size_t>(0, n - 1)(gen);
}

}  // namespace tarnvel::core
