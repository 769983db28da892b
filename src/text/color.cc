#include "text/color.h"

#include <algorithm>

namespace tarnvel::text {

namespace {

constexpr size_t longestTag() {
  size_t n = 0;
  for (const ColorEntry& e : colorTable) n = std::max(n, e.tag.size());
  return n;
}

constexpr size_t kLongestTag = longestTag();

}  // namespace

// One left-to-right pass gives the same text as replacing each tag in turn
// everywhere: tags cannot overlap (a tag holds no bracket inside), and a
// sequence holds no "]", so a replacement never forms a new tag.
std::string Colorize(std::string_view in) {
  if (in.find(']') == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t open = in.find('[', pos);
    if (open == std::string_view::npos) break;
    out.append(in, pos, open - pos);
    const size_t close = in.substr(open, kLongestTag).find(']');
    if (close != std::string_view::npos) {
      const auto it = colorTable.find(in.substr(open, close + 1));
      if (it != colorTable.end()) {
        out.append(it->sequence);
        pos = open + close + 1;
        continue;
      }
    }
    out.push_back('[');
    pos = open + 1;
  }
  out.append(in.substr(pos));
  return out;
}

}  // namespace tarnvel::text
