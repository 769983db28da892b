// Expansion of @REF references between the records of one zone.
#ifndef TARNVEL_WORLD_PREPROCESSOR_H_
#define TARNVEL_WORLD_PREPROCESSOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "recordjar/recordjar.h"

namespace tarnvel::world {

// Replaces, in every field of every record of j, each "@NAME" by the value
// of the same field in the record whose REF is NAME (case-insensitive),
// expanding references inside that value first. Text around a reference is
// kept. Logs "  Pre-processing", then an indented line for each reference
// that names no record or no field, each loop (the closing reference is
// removed) and each reference on a REF field (removed). Never fails.
void PreProcessor(recordjar::Jar& j);

// The references PreProcessor takes in value of field: the keyword of each
// "@NAME" in order. None on REF, which takes no reference.
std::vector<std::string> AtRefs(std::string_view field, std::string_view value);

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_PREPROCESSOR_H_
