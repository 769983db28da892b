// Building the world from the zone files of the data directory.
#ifndef TARNVEL_WORLD_WORLD_H_
#define TARNVEL_WORLD_WORLD_H_

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/types.h"
#include "recordjar/recordjar.h"

namespace tarnvel::world {

// The loader's settings, filled once by start-up.
struct Settings {
  // Glob pattern of the zone files: the data directory joined with "zones"
  // and "*.trj".
  std::string zonePath;
  // Glob pattern of the help files: the data directory joined with "help"
  // and "*.trj".
  std::string helpPath;
};

extern Settings cfg;

// Fills cfg from the configuration: zonePath and helpPath below
// c.Server.DataPath.
void Config(const config::Config& c);

// One zone file as Load read it, for the checker, which looks at the
// records as well as at the world made of them.
struct ZoneSeen {
  enum class Fate { kNoHeader, kDisabled, kLoaded };
  std::string path;
  Fate fate = Fate::kNoHeader;
  recordjar::Jar read;  // the records as read, header first
  // kLoaded only: the records after the pre-processor, and for each the
  // flags of the thing Unmarshal made of it (None for the header).
  recordjar::Jar expanded;
  std::vector<core::IsKey> flags;
};

// Called by Load with each zone file it could read, in load order.
using ZoneWatcher = std::function<void(ZoneSeen zone)>;

// Reads every zone file matching cfg.zonePath in ascending name order and
// builds core::World and core::WorldStart from them: references expanded,
// things made from their records, contents linked into their holders,
// locations copied into World, exits (zone links included) resolved to
// UIDs, and every location linked with InitOnce. Logs each step. A file that
// cannot be read, lacks a zone header or is disabled is logged and skipped
// whole. Every warning names its file, and its record where it has one
// (log/place.h). Hands each zone file read to watch, when given. Returns an
// error, having loaded nothing, when no zone file matches: a server has no
// world to start with then.
// REQUIRES: BWL held; World and WorldStart empty.
[[nodiscard]] std::expected<void, config::Error> Load(
    const ZoneWatcher& watch = nullptr);

// An exit that Load left empty because no loaded location has the
// reference it names: a missing record, a misspelt one, or a location of a
// zone that was skipped. Loading says nothing about it; the checker does.
struct LostExit {
  std::string from;        // full reference of the location ("TOWN:SQUARE")
  core::RefKey direction;  // North..Down
  std::string target;      // the reference the exit names ("TOWN:NOWHERE")
};

// The exits of the last Load that lead nowhere, in the order of the UIDs of
// their locations, then of the directions.
const std::vector<LostExit>& LostExits();

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_WORLD_H_
