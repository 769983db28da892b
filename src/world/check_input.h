// What every pass of the world checker looks at: the zone files as Load read
// them, beside the world it built (core::World, core::WorldStart and
// LostExits()), with the look-ups the passes share.
#ifndef TARNVEL_WORLD_CHECK_INPUT_H_
#define TARNVEL_WORLD_CHECK_INPUT_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/thing.h"
#include "world/finding.h"
#include "world/world.h"

namespace tarnvel::world {

// What a thing record describes, by what it can do in play.
enum class Kind { kHeader, kLocation, kCreature, kItem };

// "a location", "a creature", "an item", "a zone header".
std::string_view KindName(Kind k);

class CheckInput {
 public:
  explicit CheckInput(std::vector<ZoneSeen> zones);

  // Every zone file read, in load order.
  const std::vector<ZoneSeen>& Zones() const { return zones_; }

  // The zone reference of z's header (trimmed REF, case kept).
  static std::string ZoneRef(const ZoneSeen& z);

  // What record i of loaded zone z describes: a location (Exits), a
  // creature (a Body, health that heals, or actions of its own), or an item.
  static Kind KindOf(const ZoneSeen& z, std::size_t i);

  // The loaded zone whose prefix begins fullRef ("TOWN:SQUARE"), the
  // longest one if several do, and the reference after the prefix; zone is
  // null when no loaded zone's does.
  struct Located {
    const ZoneSeen* zone = nullptr;
    std::string ref;
  };
  Located Locate(std::string_view fullRef) const;

  // The first record of loaded zone z named name (RecordName), and its
  // position in *index when given; null when z has none.
  static const recordjar::Record* Record(const ZoneSeen& z,
                                         std::string_view name,
                                         std::size_t* index = nullptr);

  // The records of z that an @REF of another record names: text shared
  // through the pre-processor, not things of their own.
  const std::set<std::string>& Shared(const ZoneSeen& z) const;

  // A finding about the record of z named record ("" for the file).
  static Finding At(const ZoneSeen& z, std::string record, Severity s,
                    std::string text);

  // A finding about the record a thing of the world was made from, found by
  // its full reference; about the world as a whole when no zone has it.
  Finding About(std::string_view fullRef, Severity s, std::string text) const;

  // How a finding about from names the thing with full reference ref: the
  // bare reference within the same zone, the full one across zones.
  std::string Shown(std::string_view from, std::string_view ref) const;

 private:
  std::vector<ZoneSeen> zones_;
  std::vector<std::set<std::string>> shared_;  // per zone, as Shared
};

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_CHECK_INPUT_H_
