// Test helper: loads a directory of zone files into the world, captures the
// log of the load, and frees the world again afterwards.
#ifndef TARNVEL_WORLD_TEST_LOAD_H_
#define TARNVEL_WORLD_TEST_LOAD_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/path.h"
#include "core/bwl.h"
#include "core/thing.h"
#include "log/log.h"
#include "world/world.h"

namespace tarnvel::world {

inline const std::string kBasic = std::string(TESTDATA_DIR) + "/basic";
// This file is src/world/test_load.h; the bundled world is in data/.
inline const std::string kBundled =
    config::Clean(config::Dir(__FILE__) + "/../../data");

// Loads the zones below dataDir and captures the log lines (without their
// date prefix); frees the world again when it goes.
class LoadedWorld {
 public:
  explicit LoadedWorld(const std::string& dataDir)
      : LoadedWorld(dataDir, [] {
          auto loaded = Load();
          EXPECT_TRUE(loaded) << loaded.error().ToString();
        }) {}

  // Sets the zones up as the data directory dataDir has them, then runs
  // load (Load, or the checker) under BWL.
  LoadedWorld(const std::string& dataDir, const std::function<void()>& load) {
    config::Config c;
    c.Server.DataPath = dataDir;
    Config(c);
    run(load);
  }

  // The zone files that a glob pattern matches, for a world of files that
  // need no data directory around them.
  struct Zones {
    std::string pattern;
  };
  LoadedWorld(const Zones& zones, const std::function<void()>& load) {
    cfg.zonePath = zones.pattern;
    run(load);
  }

  LoadedWorld(const LoadedWorld&) = delete;
  LoadedWorld& operator=(const LoadedWorld&) = delete;

  ~LoadedWorld() {
    std::lock_guard lock(core::BWL);
    for (auto& [uid, location] : core::World) location->Free();
    for (auto& [uid, player] : core::Players) player->Free();
    core::Players.clear();
    core::World.clear();
    core::WorldStart.clear();
    EXPECT_EQ(core::ThingCount(), baseline_) << "things left after Free";
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  int64_t Baseline() const { return baseline_; }

  // The location copied from the record with this full reference.
  core::ThingPtr Location(std::string_view ref) const {
    for (const auto& [uid, t] : core::World) {
      if (t->As[core::AsKey::Ref] == ref) return t;
    }
    return nullptr;
  }

 private:
  void run(const std::function<void()>& load) {
    baseline_ = core::ThingCount();
    log::SetFormat(log::Format::kShort);
    log::SetSink([this](std::string_view line) {
      line.remove_prefix(std::min<size_t>(20, line.size()));
      if (line.ends_with('\n')) line.remove_suffix(1);
      lines_.emplace_back(line);
    });
    {
      std::lock_guard lock(core::BWL);
      load();
    }
    log::SetSink(nullptr);
  }

  int64_t baseline_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace tarnvel::world

#endif  // TARNVEL_WORLD_TEST_LOAD_H_
