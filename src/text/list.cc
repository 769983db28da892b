/*
 * Joins strings into an English enumeration, sizing the buffer before appending.
 */
#include "text/list.h"

namespace tarnvel::text {

std::string List(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  size_t size = 0;
  // Two bytes per item plus 3 cover the separators, as " and " takes 5.
  for (const auto& item : items) size += item.size() + 2;
  std::string out;
  out.reserve(size + 3);
  out.append(items.front());
  for (size_t i = 1; i < items.size(); ++i) {
    out.append(i + 1 == items.size() ? " and " : ", ");
    out.append(items[i]);
  }
  return out;
}

}  // namespace tarnvel::text
