// The checker's pass over the fields of every record: what the loader and
// Unmarshal read, on which kind of record each field does something, and the
// keys, commands and directions they know inside values.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/thing.h"
#include "recordjar/decode/decode.h"
#include "text/list.h"
#include "text/util.h"
#include "world/check_passes.h"
#include "world/record_name.h"

namespace tarnvel::world {
namespace {

// Kinds as a bit set, for the fields that mean something on several.
enum : unsigned {
  // One bit per kind, so kOnThing is 2 | 4 | 8 = 14 and kInPlay is 4 | 8 = 12. A field counts on a
  // record when its set and the bit of the record's kind have a bit in common.
  kOnHeader = 1u << 0,
  kOnLocation = 1u << 1,
  kOnCreature = 1u << 2,
  kOnItem = 1u << 3,
  kOnThing = kOnLocation | kOnCreature | kOnItem,
  kInPlay = kOnCreature | kOnItem,  // things that can be taken out of play
};

// The bit of k in the sets above. The switch has no default, so a compiler can point out an
// enumerator of Kind that lacks a case; kItem breaks out to the return at the end, which gives
// every path a value.
unsigned bit(Kind k) {
  switch (k) {
    case Kind::kHeader:
      return kOnHeader;
    case Kind::kLocation:
      return kOnLocation;
    case Kind::kCreature:
      return kOnCreature;
    case Kind::kItem:
      break;
  }
  return kOnItem;
}

using Keys = std::span<const std::string_view>;

// Both spellings of DUE_IN must be listed, because contains compares whole strings.
constexpr std::string_view kTimingKeys[] = {"AFTER", "JITTER", "DUE_IN",
                                            "DUE-IN"};
constexpr std::string_view kResetKeys[] = {"AFTER",  "JITTER", "DUE_IN",
                                           "DUE-IN", "SPAWN",  "WAIT"};
constexpr std::string_view kHealthKeys[] = {
    "AFTER", "JITTER", "DUE_IN", "DUE-IN", "CURRENT", "MAXIMUM", "RESTORE"};
constexpr std::string_view kDoorKeys[] = {"EXIT", "OPEN", "RESET", "JITTER"};
constexpr std::string_view kBarrierKeys[] = {"EXIT", "ALLOW", "DENY"};
constexpr std::string_view kVetoCommands[] = {
    "CLOSE", "COMBAT", "DROP", "GET",  "JUNK",   "OPEN",
    "PUT",   "PUTIN",  "READ", "TAKE", "TAKEOUT"};

// Fields for things that can be taken, which Narrative things cannot.
constexpr std::string_view kTakenOnly[] = {"HOLDABLE", "WEARABLE", "WIELDABLE"};

// What a field value holds that the checker can look inside.
enum class Inside {
  kNothing,
  kKeys,        // a pair list with the keys of Field::keys
  kDirections,  // a pair list keyed by exit directions
  kVetoes,      // a keyed string list of veto commands
};

// A row of the table below. keys is read only with Inside::kKeys, and a row with kKeys but no keys
// would have each key in the value reported as unknown. An empty why ends the warning after the
// kind of record, as in "Exits means nothing on a zone header".
struct Field {
  std::string_view name;     // as read: upper case
  std::string_view display;  // as builders write it
  unsigned kinds;            // where it does something
  std::string_view why;      // why it does nothing elsewhere
  Inside inside = Inside::kNothing;
  Keys keys = {};
};

// Every field a zone file's records are read for.
constexpr Field kFields[] = {
    {"REF", "Ref", kOnHeader | kOnThing, ""},
    {"ZONE", "Zone", kOnHeader, "it belongs in the zone header"},
    {"AUTHOR", "Author", kOnHeader, "it belongs in the zone header"},
    {"DISABLED", "Disabled", kOnHeader, "it belongs in the zone header"},
    {"DESCRIPTION", "Description", kOnHeader | kOnThing, ""},
    {"NAME", "Name", kOnThing, ""},
    {"ALIAS", "Alias", kOnThing, ""},
    {"ALIASES", "Aliases", kOnThing, ""},
    {"GENDER", "Gender", kOnThing, ""},
    {"INV", "Inv", kOnThing, ""},
    {"INVENTORY", "Inventory", kOnThing, ""},
    {"EXIT", "Exit", kOnLocation, ""},
    {"EXITS", "Exits", kOnLocation, "", Inside::kDirections},
    {"ZONELINKS", "ZoneLinks", kOnLocation, "only a location has exits",
     Inside::kDirections},
    {"START", "Start", kOnLocation, "only a location can be a start"},
    {"LOCATION", "Location", kInPlay,
     "a location is never placed inside another thing"},
    {"WRITING", "Writing", kInPlay,
     "READ looks only at things in a location or carried"},
    {"NARRATIVE", "Narrative", kInPlay, "a location is never taken anyway"},
    {"BODY", "Body", kOnCreature, "a location has no body"},
    {"HOLDABLE", "Holdable", kInPlay, "a location cannot be picked up"},
    {"WEARABLE", "Wearable", kInPlay, "a location cannot be picked up"},
    {"WIELDABLE", "Wieldable", kInPlay, "a location cannot be picked up"},
    {"HOLDING", "Holding", kOnCreature, "only a creature with a Body holds"},
    {"WEARING", "Wearing", kOnCreature, "only a creature with a Body wears"},
    {"WIELDING", "Wielding", kOnCreature, "only a creature with a Body wields"},
    {"VETO", "Veto", kOnThing, "", Inside::kVetoes},
    {"VETOES", "Vetoes", kOnThing, "", Inside::kVetoes},
    {"BARRIER", "Barrier", kOnThing, "", Inside::kKeys, kBarrierKeys},
    {"DOOR", "Door", kInPlay, "a door is a thing that lies in a location",
     Inside::kKeys, kDoorKeys},
    {"ACTION", "Action", kOnThing, "", Inside::kKeys, kTimingKeys},
    {"ONACTION", "OnAction", kOnThing, ""},
    {"CLEANUP", "Cleanup", kInPlay, "a location is never cleaned up",
     Inside::kKeys, kTimingKeys},
    {"ONCLEANUP", "OnCleanup", kInPlay, "a location is never cleaned up"},
    {"RESET", "Reset", kInPlay, "a location never goes out of play",
     Inside::kKeys, kResetKeys},
    {"ONRESET", "OnReset", kInPlay, "a location never goes out of play"},
    {"HEALTH", "Health", kOnCreature,
     "only a creature can be fought, and Health makes a creature only with "
     "AFTER (or JITTER), MAXIMUM and RESTORE",
     Inside::kKeys, kHealthKeys},
};

// Compares the spelling exactly, so name must be upper case. The pointer leads into the constant
// table and stays valid; null means the field is unknown.
const Field* known(std::string_view name) {
  for (const Field& f : kFields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Fields that do nothing unless the record also has another one.
struct Needs {
  // Both names are upper case, as in kFields. Each field must have a row there, since checkRecord
  // uses the result of known(field) without testing it for null.
  std::string_view field, needed, why;
};
constexpr Needs kNeeds[] = {
    {"ONACTION", "ACTION", "no Action event ever runs it"},
    {"ONCLEANUP", "CLEANUP", "no Cleanup event ever shows it"},
    {"ONRESET", "RESET", "no Reset event ever shows it"},
    {"HOLDING", "BODY", "only a creature with a Body holds"},
    {"WEARING", "BODY", "only a creature with a Body wears"},
    {"WIELDING", "BODY", "only a creature with a Body wields"},
};

// Gives a known name its spelling from the table, ONACTION as OnAction. An unknown one is lowered
// and gets its first letter back, so HELTH becomes Helth; further capitals the builder wrote are
// lost.
std::string displayName(std::string_view name) {
  if (const Field* f = known(name)) return std::string(f->display);
  // Names are read upper case; a builder wrote the first letter so at most.
  std::string lower(name);
  // Changes A to Z only, so digits, hyphens and the bytes of non-ASCII letters stay as they are,
  // whatever the locale.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text::TitleFirst(lower);
}

// "AFTER, JITTER and DUE_IN": the keys, without the second spelling of
// DUE_IN.
std::string joined(Keys keys) {
  std::vector<std::string> shown;
  for (std::string_view k : keys) {
    if (k != "DUE-IN") shown.emplace_back(k);
  }
  return text::List(shown);
}

bool contains(Keys keys, std::string_view key) {
  for (std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

bool isDirection(std::string_view word) {
  return core::NameToDir.contains(word);
}

// Looks inside one field's value.
class FieldReader {
 public:
  // Keeps references to z and found, so both must outlive the reader; checkRecord makes one for
  // each record and drops it on return. An empty record puts the findings on the file as a whole.
  FieldReader(const ZoneSeen& z, std::string record, Findings& found)
      : z_(z), record_(std::move(record)), found_(found) {}

  void Warn(std::string text) {
    found_.push_back(
        CheckInput::At(z_, record_, Severity::kWarning, std::move(text)));
  }

  // Expects a field that means something on this kind of record; checkRecord has sorted out the
  // rest. Only vetoes needs kind, since the commands that count differ between a location and
  // other things.
  void LookInside(const Field& f, std::string_view value, Kind kind) {
    switch (f.inside) {
      case Inside::kNothing:
        break;
      case Inside::kKeys:
        keys(f, value);
        break;
      case Inside::kDirections:
        // Only the direction is judged here. Where the target leads is for CheckExits, which works
        // from the exits the load could not link.
        for (const auto& [dir, target] : decode::PairList(value)) {
          if (!isDirection(dir))
            Warn(dir + " in " + std::string(f.display) + " is not a direction");
        }
        break;
      case Inside::kVetoes:
        vetoes(f, value, kind);
        break;
    }
  }

 private:
  // Serves Door, Barrier and the timed fields alike, so EXIT is tested as a direction wherever the
  // field knows that key. An unknown key is reported without a look at its value.
  void keys(const Field& f, std::string_view value) {
    const auto pairs = decode::PairList(value);
    for (const auto& [key, v] : pairs) {
      if (!contains(f.keys, key)) {
        Warn("unknown key " + key + " in " + std::string(f.display) +
             ", which knows " + joined(f.keys));
      } else if (key == "EXIT" && !isDirection(v)) {
        Warn("EXIT " + v + " in " + std::string(f.display) +
             " is not a direction");
      }
    }
    // CheckDoors looks only at things with a Blocker and passes over one that is no direction, so
    // a missing or misspelt EXIT has to be reported in this pass. A Door with EXITT for EXIT gets
    // two warnings: the unknown key, and no EXIT.
    if (f.name == "DOOR" && !pairs.contains("EXIT"))
      Warn("Door has no EXIT, so it blocks no exit");
  }

  // A known command is out of place when exactly one of two things holds: it is COMBAT, or the
  // record is a location. COMBAT on an item (true, false) and GET on a location (false, true) are
  // reported; GET on an item (false, false) and COMBAT on a location (true, true) pass.
  void vetoes(const Field& f, std::string_view value, Kind kind) {
    for (const auto& [command, message] : decode::KeyedStringList(value)) {
      if (!contains(kVetoCommands, command)) {
        Warn("unknown command " + command + " in " + std::string(f.display) +
             ", which knows " + joined(kVetoCommands));
      } else if ((command == "COMBAT") != (kind == Kind::kLocation)) {
        Warn(command + " in " + std::string(f.display) + " means nothing on " +
             std::string(KindName(kind)) +
             (command == "COMBAT" ? ": only a location refuses fights"
                                  : ": nothing acts on a location itself"));
      }
    }
  }

  const ZoneSeen& z_;
  std::string record_;
  Findings& found_;
};

// Tests each field from the widest fault to the narrowest: unknown, wrong kind of record, barred
// by Narrative, and only then its value. Each fault moves on to the next field, so a field without
// effect is not also blamed for what it holds.
void checkRecord(const ZoneSeen& z, size_t i, Findings& found) {
  const recordjar::Record& r = z.expanded[i];
  const Kind kind = CheckInput::KindOf(z, i);
  // The header has no name of its own in a finding. For other records RecordName falls back to the
  // position, as in "record #4", when there is no Ref.
  FieldReader reader(z, i == 0 ? std::string() : RecordName(r, i), found);
  // The presence of the field decides, whatever its value.
  const bool narrative = r.contains("NARRATIVE");
  for (const auto& [name, value] : r) {
    const Field* f = known(name);
    if (!f) {
      reader.Warn("unknown field " + displayName(name));
      continue;
    }
    // Start on an item: kOnLocation is 2 and kOnItem is 8, 2 & 8 is 0, so it is reported.
    if ((f->kinds & bit(kind)) == 0) {
      reader.Warn(std::string(f->display) + " means nothing on " +
                  std::string(KindName(kind)) +
                  (f->why.empty() ? "" : ": " + std::string(f->why)));
      continue;
    }
    if (narrative && contains(kTakenOnly, name)) {
      reader.Warn(std::string(f->display) +
                  " means nothing on a Narrative thing, which cannot be "
                  "taken");
      continue;
    }
    reader.LookInside(*f, value, kind);
  }
  // The test of the kind keeps one slip to one warning. Holding on an item without a Body was
  // already reported above as meaning nothing there, so the missing Body is not added.
  for (const Needs& n : kNeeds) {
    if (r.contains(n.field) && !r.contains(n.needed) &&
        (known(n.field)->kinds & bit(kind)) != 0)
      reader.Warn(displayName(n.field) + " means nothing without " +
                  displayName(n.needed) + ": " + std::string(n.why));
  }
}

}  // namespace

// Starts at record 0, unlike CheckInput::Record, because the header has fields of its own to
// check. Zones that were not loaded are passed over.
void CheckFields(const CheckInput& in, Findings& found) {
  for (const ZoneSeen& z : in.Zones()) {
    if (z.fate != ZoneSeen::Fate::kLoaded) continue;
    for (size_t i = 0; i < z.expanded.size(); ++i) checkRecord(z, i, found);
  }
}

}  // namespace tarnvel::world
