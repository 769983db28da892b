/*
 * Builds the world from the zone files that match a configured pattern. Each file is read into a
 * jar, its references are expanded, and its records become things in a temporary store, where they
 * are linked to each other by reference. Only locations are then deep-copied into World, and the
 * store is freed. Exits stay textual references until every zone is in, because they may lead into
 * a file loaded later; one last pass turns them into UIDs before the items get their final setup.
 */
#include "world/world.h"

#include <glob.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/path.h"
#include "core/gmcp_out.h"
#include "core/nesting.h"
#include "core/record.h"
#include "core/thing.h"
#include "log/log.h"
#include "log/place.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "world/preprocessor.h"
#include "world/record_name.h"

namespace tarnvel::world {

// Config has to fill this before Load, which takes its file pattern from here.
Settings cfg;

namespace {

using core::AsKey;
using core::IsKey;
using core::ThingPtr;

// A thing of one zone while the zone loads, with the references of its
// record's loader fields, decoded but not yet linked.
struct taggedThing {
  ThingPtr thing;
  std::string name;  // what warnings call its record (RecordName)
  std::vector<std::string> inventory;
  std::vector<std::string> location;
  std::map<std::string, std::string> zoneLinks;
};

using store = std::map<std::string, taggedThing, std::less<>>;

// Full location references ("FOREST:L1") to the UIDs of their copies in
// World, across every zone of one Load.
using refToUID = std::map<std::string, std::string, std::less<>>;

// An absent field and an empty one look the same to callers.
std::string field(const recordjar::Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

// Lists thing in holder's In, or in its Out for a reference written with a
// leading "!". A link that would put a thing inside itself is refused: a
// deep copy of such a tree would never end.
void link(const ThingPtr& holder, const ThingPtr& thing, bool out,
          std::string_view ref) {
  if (core::WouldContainItself(thing, holder.get())) {
    log::Warnf("load warning, ref would contain itself: {}\n", ref);
    return;
  }
  core::Add(out ? holder->Out : holder->In, thing);
}

// No match and a failed glob both give an empty list, which Load reports as an error.
std::vector<std::string> zoneFiles() {
  glob_t found{};
  int rc = ::glob(cfg.zonePath.c_str(), GLOB_NOSORT, nullptr, &found);
  std::vector<std::string> files;
  if (rc == 0) files.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  ::globfree(&found);
  // A fixed order matters: if two zones define the same full reference, the one loaded later takes
  // its place in the UID map.
  std::sort(files.begin(), files.end());
  return files;
}

// Makes a thing of every record after the header. seen, when given, gets
// the flags of each.
void loadTemporaryStore(const recordjar::Jar& jar, const std::string& prefix,
                        store& s, ZoneSeen* seen) {
  log::Line("  Loading temporary store");
  // Indexed like the jar, so the header's slot is there too and stays None.
  if (seen) seen->flags.assign(jar.size(), IsKey::None);
  for (size_t i = 1; i < jar.size(); ++i) {
    const recordjar::Record& record = jar[i];
    log::InRecord place(RecordName(record, i));
    taggedThing tagged{core::NewThing(), log::CurrentPlace().record,
                       decode::KeywordList(field(record, "INVENTORY")),
                       decode::KeywordList(field(record, "LOCATION")),
                       decode::PairList(field(record, "ZONELINKS"))};
    std::string key = decode::Keyword(field(record, "REF"));
    // A later record with the same REF replaces the earlier one in the store. The earlier thing
    // must be freed here, since closeTemporaryStore sees only what is still in the map.
    if (auto earlier = s.find(key); earlier != s.end()) {
      earlier->second.thing->Free();
    }
    tagged.thing->As.Set(AsKey::Zone, prefix);
    core::Unmarshal(*tagged.thing, record);
    if (seen) seen->flags[i] = tagged.thing->Is;
    s[key] = std::move(tagged);
  }
}

// Runs after all records are loaded, since a record may name one that comes later in the file.
// "!COIN" lists COIN in Out, "COIN" in In.
void linkInventories(const store& s) {
  log::Line("  Linking temporary store inventories");
  for (const auto& [key, tagged] : s) {
    log::InRecord place(tagged.name);
    for (std::string_view ref : tagged.inventory) {
      bool out = ref.starts_with('!');
      if (out) ref.remove_prefix(1);
      auto it = s.find(ref);
      if (it == s.end()) {
        log::Warnf("load warning, ref not found for inventory: {}\n", ref);
        continue;
      }
      link(tagged.thing, it->second.thing, out, ref);
    }
  }
}

void linkLocations(const store& s) {
  log::Line("  Linking temporary store locations");
  for (const auto& [key, tagged] : s) {
    log::InRecord place(tagged.name);
    for (std::string_view ref : tagged.location) {
      bool out = ref.starts_with('!');
      if (out) ref.remove_prefix(1);
      auto it = s.find(ref);
      if (it == s.end()) {
        log::Warnf("load warning, ref not found for location: {}\n", ref);
        continue;
      }
      // Here the record names its holder, so the arguments are the reverse of those in
      // linkInventories, and a refusal reports the key of the contained thing.
      link(it->second.thing, tagged.thing, out, key);
    }
  }
}

// Undoes the links that would nest things deeper than every walk of a tree
// can go, and loops longer than link looks for.
void limitNesting(const store& s) {
  std::vector<ThingPtr> things;
  // Each thing's key and record name.
  std::map<const core::Thing*, std::pair<std::string_view, std::string_view>>
      names;
  // The names are views into the store's own strings, so the store must not change while they are
  // in use.
  for (const auto& [key, tagged] : s) {
    things.push_back(tagged.thing);
    names.emplace(
        tagged.thing.get(),
        std::pair<std::string_view, std::string_view>(key, tagged.name));
  }
  core::LimitNesting(
      things, [&names](const ThingPtr& holder, const ThingPtr& thing,
                       core::NestingFault fault) {
        const std::string_view key = names[thing.get()].first;
        log::InRecord place(std::string(names[holder.get()].second));
        if (fault == core::NestingFault::kLoop) {
          log::Warnf("load warning, ref would contain itself: {}\n", key);
        } else {
          log::Warnf("load warning, ref nested more than {} deep: {}\n",
                     core::kMaxNesting, key);
        }
      });
}

void copyToWorld(const store& s, refToUID& uids) {
  log::Line("  Copying to world");
  for (const auto& [key, tagged] : s) {
    // Whatever no location holds, directly or through other things, is not copied and goes when
    // the store is closed.
    if (!tagged.thing->HasFlag(IsKey::Location)) continue;
    ThingPtr copy = tagged.thing->Copy(true);
    core::Add(core::World, copy);
    if (copy->HasFlag(IsKey::Start)) core::WorldStart.push_back(copy);
    uids[copy->As[AsKey::Ref]] = copy->UID();
    for (const auto& [direction, target] : tagged.zoneLinks) {
      if (target.empty()) continue;
      // An unknown direction is skipped without a warning.
      auto dir = core::NameToDir.find(direction);
      if (dir == core::NameToDir.end()) continue;
      // Holds a full reference such as "WOOD:EDGE" for now; resolveExits replaces it with a UID.
      copy->As.Set(core::DirRefToAs.at(dir->second), target);
    }
  }
}

void closeTemporaryStore(store& s) {
  log::Printf("  Closing down temporary store: {} entries", s.size());
  for (auto& [key, tagged] : s) tagged.thing->Free();
  s.clear();
}

// Builds the zone of one file's records into the world. seen, when given,
// learns how it went.
void buildZone(const std::string& path, recordjar::Jar jar, refToUID& uids,
               ZoneSeen* seen) {
  // Returning here leaves seen at kNoHeader, the fate loadZone gave it.
  if (jar.empty() || decode::String(field(jar[0], "ZONE")).empty()) {
    log::Warnf("load warning, zone header not found, skipping: {}\n", path);
    return;
  }
  // Read before PreProcessor runs, so a reference in the header's REF or ZONE is not expanded in
  // these strings.
  const std::string ref = decode::String(field(jar[0], "REF"));
  const std::string name = decode::String(field(jar[0], "ZONE"));
  const std::string base = config::Base(path);
  // An absent DISABLED reads as an empty value, which is true: a zone loads
  // only when its header says "Disabled: false".
  if (decode::Boolean(field(jar[0], "DISABLED"))) {
    if (seen) seen->fate = ZoneSeen::Fate::kDisabled;
    log::Printf("Disabled {}: {} ({})", base, name, ref);
    return;
  }
  log::Printf("Loading {}: {} ({})", base, name, ref);
  PreProcessor(jar);

  core::SetZoneName(ref + ":", name);
  store s;
  loadTemporaryStore(jar, ref + ":", s, seen);
  if (seen) {
    seen->fate = ZoneSeen::Fate::kLoaded;
    // The jar after expansion; the copy made in loadZone keeps the records as they were read.
    seen->expanded = jar;
  }
  linkInventories(s);
  linkLocations(s);
  limitNesting(s);
  copyToWorld(s, uids);
  closeTemporaryStore(s);
  log::Printf("Loaded {}: {} ({})", base, name, ref);
}

// A file that cannot be read is logged and left out, and watch is not called for it.
void loadZone(const std::string& path, refToUID& uids,
              const ZoneWatcher& watch) {
  log::InFile place(path);
  auto content = config::ReadFile(path);
  if (!content) {
    log::Warnf("Load error: {}\n", content.error().ToString());
    return;
  }
  std::istringstream in(std::move(*content));
  recordjar::Jar jar = recordjar::Read(in, "DESCRIPTION");
  if (!watch) {
    buildZone(path, std::move(jar), uids, nullptr);
    return;
  }
  // The jar is copied here because the next line moves it away.
  ZoneSeen seen{path, ZoneSeen::Fate::kNoHeader, jar, {}, {}};
  buildZone(path, std::move(jar), uids, &seen);
  watch(std::move(seen));
}

std::vector<LostExit> lostExits;

// Needs the references of every zone, so it runs once after the last file. A target missing from
// uids is recorded in lostExits and its attribute emptied, so that no text reference remains where
// a UID is expected.
void resolveExits(const refToUID& uids) {
  log::Line("Resolving exit refs to UIDs");
  lostExits.clear();
  for (const auto& [uid, location] : core::World) {
    for (core::RefKey d : core::Directions) {
      AsKey key = core::DirRefToAs.at(d);
      const std::string& target = location->As[key];
      if (target.empty()) continue;
      auto it = uids.find(target);
      if (it == uids.end()) {
        // Must come before the Set below, which overwrites the target.
        lostExits.push_back({location->As[AsKey::Ref], d, target});
      }
      location->As.Set(key, it == uids.end() ? std::string() : it->second);
    }
  }
}

}  // namespace

const std::vector<LostExit>& LostExits() { return lostExits; }

void Config(const config::Config& c) {
  cfg.zonePath =
      config::Join(config::Join(c.Server.DataPath, "zones"), "*.trj");
  cfg.helpPath = config::Join(config::Join(c.Server.DataPath, "help"), "*.trj");
}

// Fails only when no file matches. Zones that are unreadable, disabled or without a header are
// logged and skipped, and the load still succeeds. World and WorldStart are added to, not cleared
// first.
std::expected<void, config::Error> Load(const ZoneWatcher& watch) {
  log::Printf("Loading zones from: {}", cfg.zonePath);
  std::vector<std::string> files = zoneFiles();
  if (files.empty()) {
    return std::unexpected(
        config::Error{"Cannot load any zone files. Server not started."});
  }
  refToUID uids;
  for (const std::string& path : files) loadZone(path, uids, watch);

  resolveExits(uids);
  log::Line("Final item setup");
  for (const auto& [uid, location] : core::World) location->InitOnce(nullptr);
  log::Printf("Total world locations: {}, starting locations: {}",
              core::World.size(), core::WorldStart.size());
  log::Line("Genesis complete");
  return {};
}

}  // namespace tarnvel::world
