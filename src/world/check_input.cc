/*
 * Answers what the checker's passes ask in common: which zone and record a full reference belongs
 * to, what kind of thing a record describes, and how a finding names it. The constructor takes
 * over the zones and works out the shared records of each once. About and Shown rest on Locate,
 * which sees only loaded zones.
 */
#include "world/check_input.h"

#include "recordjar/decode/decode.h"
#include "world/preprocessor.h"
#include "world/record_name.h"

namespace tarnvel::world {
namespace {

using core::IsKey;

// The records of a zone's raw jar that another record's @REF names.
std::set<std::string> sharedRecords(const recordjar::Jar& jar) {
  std::set<std::string> shared;
  for (size_t i = 0; i < jar.size(); ++i) {
    // A record that refers to itself does not count as shared.
    const std::string self = RecordName(jar[i], i);
    for (const auto& [field, value] : jar[i]) {
      for (std::string& ref : AtRefs(field, value)) {
        if (ref != self) shared.insert(std::move(ref));
      }
    }
  }
  return shared;
}

}  // namespace

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kHeader:
      return "a zone header";
    case Kind::kLocation:
      return "a location";
    case Kind::kCreature:
      return "a creature";
    case Kind::kItem:
      break;
  }
  return "an item";
}

// Reads zones_, as the parameter has been moved from. shared_ gets one set per zone in the same
// order, which Shared depends on.
CheckInput::CheckInput(std::vector<ZoneSeen> zones) : zones_(std::move(zones)) {
  for (const ZoneSeen& z : zones_) shared_.push_back(sharedRecords(z.read));
}

// Reads the raw records, so it also works for zones that were not loaded. Empty when the file has
// no records or its header no Ref.
std::string CheckInput::ZoneRef(const ZoneSeen& z) {
  if (z.read.empty()) return {};
  auto it = z.read[0].find("REF");
  return it == z.read[0].end() ? std::string() : decode::String(it->second);
}

// The order decides: a location stays one even with a Body or OnAction.
Kind CheckInput::KindOf(const ZoneSeen& z, size_t i) {
  if (i == 0) return Kind::kHeader;
  const IsKey is = i < z.flags.size() ? z.flags[i] : IsKey::None;
  if (core::Has(is, IsKey::Location)) return Kind::kLocation;
  if (core::Has(is, IsKey::HasBody | IsKey::NPC)) return Kind::kCreature;
  // A thing with actions of its own acts as a creature does, unless it is
  // part of the scenery.
  if (i < z.expanded.size() && z.expanded[i].contains("ONACTION") &&
      !core::Has(is, IsKey::Narrative))
    return Kind::kCreature;
  return Kind::kItem;
}

CheckInput::Located CheckInput::Locate(std::string_view fullRef) const {
  Located best;
  size_t bestLength = 0;
  for (const ZoneSeen& z : zones_) {
    if (z.fate != ZoneSeen::Fate::kLoaded) continue;
    const std::string prefix = ZoneRef(z) + ":";
    // With zones A and A:B, "A:B:ROOM" fits both prefixes, of length 2 and 4, and yields ROOM in
    // A:B. Between equal prefixes the zone loaded first wins.
    if (!fullRef.starts_with(prefix) || prefix.size() <= bestLength) continue;
    best = {&z, std::string(fullRef.substr(prefix.size()))};
    bestLength = prefix.size();
  }
  return best;
}

const recordjar::Record* CheckInput::Record(const ZoneSeen& z,
                                            std::string_view name,
                                            size_t* index) {
  // Skips the header. *index stays untouched when nothing matches.
  for (size_t i = 1; i < z.expanded.size(); ++i) {
    if (RecordName(z.expanded[i], i) != name) continue;
    if (index) *index = i;
    return &z.expanded[i];
  }
  return nullptr;
}

const std::set<std::string>& CheckInput::Shared(const ZoneSeen& z) const {
  // Finds the position by address, so z must be an element of Zones(), not a copy.
  return shared_[static_cast<size_t>(&z - zones_.data())];
}

Finding CheckInput::At(const ZoneSeen& z, std::string record, Severity s,
                       std::string text) {
  return Finding{z.path, std::move(record), s, std::move(text)};
}

Finding CheckInput::About(std::string_view fullRef, Severity s,
                          std::string text) const {
  Located where = Locate(fullRef);
  if (!where.zone) {
    return Finding{{}, {}, s, std::string(fullRef) + ": " + std::move(text)};
  }
  return At(*where.zone, std::move(where.ref), s, std::move(text));
}

std::string CheckInput::Shown(std::string_view from,
                              std::string_view ref) const {
  Located a = Locate(from), b = Locate(ref);
  // Without the test for null, two references that no zone has would count as the same zone and
  // show an empty name.
  if (a.zone && a.zone == b.zone) return b.ref;
  return std::string(ref);
}

}  // namespace tarnvel::world
