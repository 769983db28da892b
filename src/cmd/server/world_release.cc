/*
 * Calls Free on players, then locations, while the tables still hold them, and empties the tables
 * under the same lock.
 */
#include "cmd/server/world_release.h"

#include <mutex>

#include "core/bwl.h"
#include "core/thing.h"

namespace tarnvel::server {

void ReleaseWorld() {
  std::lock_guard world(core::BWL);
  for (auto& [uid, player] : core::Players) player->Free();
  for (auto& [uid, location] : core::World) location->Free();
  core::Players.clear();
  core::WorldStart.clear();
  core::World.clear();
}

}  // namespace tarnvel::server
