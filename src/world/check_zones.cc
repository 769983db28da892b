// The checker's passes over zone headers and record references.
#include <map>
#include <string>

#include "recordjar/decode/decode.h"
#include "world/check_passes.h"
#include "world/record_name.h"

namespace tarnvel::world {
namespace {

using Fate = ZoneSeen::Fate;

// The Ref wins; without one the name comes from the ZONE field of record 0, the header, and is
// empty when that field is missing too.
std::string zoneName(const ZoneSeen& z) {
  std::string ref = CheckInput::ZoneRef(z);
  if (!ref.empty()) return ref;
  auto it = z.read[0].find("ZONE");
  return it == z.read[0].end() ? std::string() : decode::String(it->second);
}

// A record holding nothing but free text is what a blank line after "%%"
// makes of the record that follows it.
bool onlyFreeText(const recordjar::Record& r) {
  // One more field of any kind, even beside a DESCRIPTION, makes this false.
  return r.size() == 1 && r.contains("DESCRIPTION");
}

}  // namespace

void CheckZones(const CheckInput& in, Findings& found) {
  // Holds the first loaded zone under each Ref. emplace never overwrites, so a third zone with the
  // same Ref is reported against the first, not the second.
  std::map<std::string, const ZoneSeen*> byRef;
  for (const ZoneSeen& z : in.Zones()) {
    if (z.fate == Fate::kDisabled) {
      found.push_back(CheckInput::At(
          z, "", Severity::kWarning,
          "zone " + zoneName(z) +
              " is disabled: its header has no 'Disabled: false'"));
    }
    // A disabled zone stops here, so its Ref cannot collide with that of a loaded one.
    if (z.fate != Fate::kLoaded) continue;
    const std::string ref = CheckInput::ZoneRef(z);
    if (ref.empty()) {
      found.push_back(CheckInput::At(
          z, "", Severity::kWarning,
          "the zone header has no Ref, so no other zone can link to it"));
      // Without this, two zones lacking a Ref would meet under the empty key and be reported as
      // colliding.
      continue;
    }
    auto [first, fresh] = byRef.emplace(ref, &z);
    if (fresh) continue;
    found.push_back(CheckInput::At(
        z, "", Severity::kWarning,
        "zone Ref " + ref + " is also the Ref of " + first->second->path +
            ": the references of the two zones' records collide"));
  }
}

void CheckRefs(const CheckInput& in, Findings& found) {
  for (const ZoneSeen& z : in.Zones()) {
    if (z.fate != Fate::kLoaded) continue;
    std::map<std::string, size_t> first;
    // Record 0 is the zone header, so the records proper start at 1.
    for (size_t i = 1; i < z.expanded.size(); ++i) {
      const std::string name = RecordName(z.expanded[i], i);
      if (name.starts_with('#')) {
        found.push_back(CheckInput::At(
            z, name, Severity::kWarning,
            onlyFreeText(z.expanded[i])
                ? "record has no Ref, only free text: a blank line right "
                  "after '%%' makes the whole next record free text"
                : "record has no Ref: nothing can name it"));
        continue;
      }
      auto [earlier, fresh] = first.emplace(name, i);
      if (fresh) continue;
      // Indexes count from 0 but the message from 1: a Ref at indexes 2, 5 and 7 gives "#3 and
      // #6", then "#3 and #8".
      found.push_back(CheckInput::At(
          z, name, Severity::kWarning,
          "Ref " + name + " is used twice in this file (records #" +
              std::to_string(earlier->second + 1) + " and #" +
              std::to_string(i + 1) +
              "): the later record replaces the earlier"));
    }
  }
}

}  // namespace tarnvel::world
