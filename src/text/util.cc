#include "text/util.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include "text/utf8.h"

namespace tarnvel::text {

namespace {

// Built on first use, so that start-up code of other packages can call
// Uncomment whatever the order of static initialisation. The pattern is
// matched byte by byte (Latin-1), so that bytes that are not UTF-8 in a
// comment do not stop the comment from being recognised.
const RE2& uncomment() {
  static const RE2* const re = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return new RE2(R"((?m)(?:\s*#\s.*$|^\s+|\s*\n))", options);
  }();
  return *re;
}

}  // namespace

std::string TitleFirst(std::string_view s) {
  if (s.empty()) return {};
  const Rune first = DecodeRune(s);
  if (!first.valid) return std::string(s);
  // U+00DF has no single-code-point title case; the library maps it to the
  // capital sharp s, which the Unicode simple mapping does not.
  const auto title = first.value == 0xDF
                         ? first.value
                         : static_cast<char32_t>(utf8proc_totitle(
                               static_cast<utf8proc_int32_t>(first.value)));
  std::string out;
  out.reserve(s.size() + 4);
  AppendRune(out, title);
  out.append(s.substr(first.width));
  return out;
}

std::string Uncomment(std::string_view pattern) {
  std::string out(pattern);
  RE2::GlobalReplace(&out, uncomment(), "");
  return out;
}

}  // namespace tarnvel::text
