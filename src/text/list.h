// English lists: "a, b and c".
#ifndef TARNVEL_TEXT_LIST_H_
#define TARNVEL_TEXT_LIST_H_

#include <string>
#include <vector>

namespace tarnvel::text {

// Returns "" for no items, the item itself for one, otherwise all but the last
// joined by ", ", then " and " and the last: {"a", "b", "c"} gives
// "a, b and c", {"a", "b"} gives "a and b". There is no comma before "and".
std::string List(const std::vector<std::string>& items);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_LIST_H_
