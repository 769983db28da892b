// Trimming and splitting of UTF-8 text at Unicode white space.
#ifndef TARNVEL_TEXT_SPACE_H_
#define TARNVEL_TEXT_SPACE_H_

#include <string_view>
#include <vector>

namespace tarnvel::text {

// s without leading, trailing or surrounding white space (IsSpace of
// text/utf8.h). Bytes that are not valid UTF-8 are never white space. The
// result points into s and lives as long as it does.
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);
std::string_view TrimSpace(std::string_view s);

// The pieces of s between runs of white space, in order; none is empty. The
// views point into s and live as long as it does.
std::vector<std::string_view> SplitSpace(std::string_view s);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_SPACE_H_
