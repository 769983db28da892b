/*
 * Derives a record's name; a missing REF counts as empty, so a record at index 2 becomes "#3".
 */
#include "world/record_name.h"

#include "recordjar/decode/decode.h"

namespace tarnvel::world {

std::string RecordName(const recordjar::Record& r, std::size_t index) {
  auto it = r.find("REF");
  std::string ref = it == r.end() ? std::string() : decode::Keyword(it->second);
  if (ref.empty() || ref.front() == '@') return "#" + std::to_string(index + 1);
  return ref;
}

}  // namespace tarnvel::world
