// Splitting and upper-casing of typed text, shared by the parser and the
// matcher so that both see the same words.
#ifndef TARNVEL_CORE_WORDS_H_
#define TARNVEL_CORE_WORDS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::core {

// The words of text split at runs of white space (ASCII and Unicode spaces).
// The views point into text and live as long as it does.
std::vector<std::string_view> splitWords(std::string_view text);

// text with every letter upper-cased (Unicode simple case mapping). Bytes
// that are not valid UTF-8 are kept as they are.
std::string upper(std::string_view text);

// text without leading and trailing white space; a view into text.
std::string_view trimSpace(std::string_view text);

// A uniformly drawn index in [0, n). REQUIRES: n > 0.
size_t randomIndex(size_t n);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_WORDS_H_
