// The player-file loader on any bytes, as a hand-edited or damaged file in
// the players directory reaches it at login: the records are read, the
// account header taken apart, the player assembled and linked as at login,
// and then written back as saving writes it.
#include <mutex>
#include <sstream>
#include <string>

#include "core/bounds.h"
#include "core/bwl.h"
#include "core/cmd_quit.h"
#include "core/player_assembly.h"
#include "core/record.h"
#include "core/thing.h"
#include "fuzz_target.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"

namespace {

using namespace tarnvel;

std::string field(const recordjar::Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool quiet = fuzz::QuietLog();
  (void)quiet;
  std::istringstream in{std::string(fuzz::Bytes(data, size))};
  const recordjar::Jar jar = recordjar::Read(in, "description");
  if (jar.empty()) return 0;

  core::ThingPtr player = core::NewThing();
  const recordjar::Record& header = jar.front();
  player->As.Set(core::AsKey::Account, "0123456789abcdef0123456789abcdef");
  player->Int.Set(
      core::IntKey::Created,
      core::CreatedNanos(decode::DateTime(field(header, "CREATED")), "f.trj"));
  player->Any.Set(core::AnyKey::Permissions,
                  decode::KeywordList(field(header, "PERMISSIONS")));
  if (jar.size() >= 2) {
    core::AssemblePlayer(recordjar::Jar(jar.begin() + 1, jar.end()), player,
                         "#UID-PLAYER", "", "f.trj");
  }

  std::lock_guard world(core::BWL);
  recordjar::Jar saved;
  core::save(*player, saved);
  std::ostringstream out;
  recordjar::Write(saved, out, "DESCRIPTION", core::preferredOrdering());
  player->Free();
  return 0;
}
