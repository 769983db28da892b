// The name a record of a zone file goes by in warnings and findings.
#ifndef TARNVEL_WORLD_RECORD_NAME_H_
#define TARNVEL_WORLD_RECORD_NAME_H_

#include <cstddef>
#include <string>

#include "recordjar/recordjar.h"

namespace tarnvel::world {

// The keyword of r's REF, as the loader keys the record; "#N" when that is
// empty or a reference the pre-processor refuses ("@X"), N being index + 1,
// the record's position in its file (the header is #1).
std::string RecordName(const recordjar::Record& r, std::size_t index);

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_RECORD_NAME_H_
