/*
 * Runs one table of item lists through List, including empty strings and an item that itself holds
 * a comma.
 */
#include "text/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::text {
namespace {

TEST(List, JoinsWithCommasAndAnd) {
  struct Case {
    std::vector<std::string> items;
    std::string want;
  } const cases[] = {
      {{}, ""},
      {{"a ball"}, "a ball"},
      {{"a", "b"}, "a and b"},
      {{"a", "b", "c"}, "a, b and c"},
      {{"a", "b", "c", "d"}, "a, b, c and d"},
      {{"", ""}, " and "},
      {{"x, y", "z"}, "x, y and z"},
  };
  for (const auto& c : cases) {
    std::string in;
    // Brackets show the item borders: {"x, y", "z"} reads "[x, y][z]".
    for (const auto& item : c.items) in += "[" + item + "]";
    EXPECT_EQ(c.want, List(c.items)) << "items: " << in;
  }
}

}  // namespace
}  // namespace tarnvel::text
