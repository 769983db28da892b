// The player-file loader on any bytes, as a hand-edited or damaged file in
// the players directory reaches it at login: the records are read, the
// account header taken apart, the player assembled and linked as at login,
// and then written back as saving writes it.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <mutex>
#include <sstream>
#include <string>

#include "client/client.h"
#include "core/bounds.h"
#include "core/bwl.h"
#include "core/cmd_quit.h"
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

  asio::io_context io;
  client::client c{asio::ip::tcp::socket(io)};
  c.Thing = core::NewThing();
  c.uid = c.Thing->UID();
  const recordjar::Record& header = jar.front();
  c.Thing->As.Set(core::AsKey::Account, "0123456789abcdef0123456789abcdef");
  c.Thing->Int.Set(core::IntKey::Created,
                   core::CreatedNanos(
                       decode::DateTime(field(header, "CREATED")), "fuzz.trj"));
  c.Thing->Any.Set(core::AnyKey::Permissions,
                   decode::KeywordList(field(header, "PERMISSIONS")));
  if (jar.size() >= 2) {
    c.assemblePlayer(recordjar::Jar(jar.begin() + 1, jar.end()), "fuzz.trj");
  }

  std::lock_guard world(core::BWL);
  recordjar::Jar saved;
  core::save(*c.Thing, saved);
  std::ostringstream out;
  recordjar::Write(saved, out, "DESCRIPTION", core::preferredOrdering());
  c.Thing->Free();
  c.Thing.reset();
  return 0;
}
