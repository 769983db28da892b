// What the world checker reports: one finding per fault, each naming the
// file and record it is about, in a line a builder's editor can jump to.
#ifndef TARNVEL_WORLD_FINDING_H_
#define TARNVEL_WORLD_FINDING_H_

#include <string>
#include <vector>

namespace tarnvel::world {

enum class Severity {
  kWarning,  // a fault: --check fails on it
  kNote,     // worth a look, but the world may well mean it so
};

struct Finding {
  std::string file;    // the zone file; empty for the world as a whole
  std::string record;  // the record's name in the file (RecordName); empty
                       // for the file as a whole
  Severity severity = Severity::kWarning;
  std::string text;
};

using Findings = std::vector<Finding>;

// "town.trj: record SQUARE: warning: text", without the parts f lacks:
// "town.trj: note: text", "warning: text".
std::string ToString(const Finding& f);

// The findings of severity s in found.
int Count(const Findings& found, Severity s);

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_FINDING_H_
