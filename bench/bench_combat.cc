// The cost of fighting: one round of a fight between two creatures that
// never die, watched by a room of players, and a whole fight to the death
// with its corpse.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/combat.h"
#include "core/command.h"
#include "core/random.h"
#include "core/state.h"
#include "core/thing.h"
#include "log/log.h"
#include "mailbox/mailbox.h"

namespace {

using namespace tarnvel::core;

// Drives fights by scripting commands at an ORC that shares an Arena location with a TROLL. Each
// benchmark calls setUp, builds its Arena and only then holds BWL until it ends; setUp takes and
// releases BWL itself, so it has to come first. HIT TROLL opens the fight and each $COMBAT carries
// it on, while Drain empties the watchers' mailboxes so that messages do not pile up between
// iterations.
ThingPtr creature(const ThingPtr& where, std::string_view name, int64_t hp) {
  ThingPtr c = NewThing();
  c->SetFlag(IsKey::NPC);
  c->As.Set(AsKey::Name, std::string(name));
  c->As.Set(AsKey::UTheName, std::string(name));
  c->As.Set(AsKey::TheName, std::string(name));
  c->Any.At(AnyKey::Alias).push_back(std::string(name));
  c->Int.Set(IntKey::HealthCurrent, hp);
  c->Int.Set(IntKey::HealthMaximum, hp);
  c->Int.Set(IntKey::HealthAfter, 10'000'000'000);
  Add(where->In, c);
  c->Ref.Set(RefKey::Where, where);
  return c;
}

struct Arena {
  ThingPtr location = NewThing();
  std::vector<ThingPtr> players;
  std::vector<std::shared_ptr<tarnvel::mailbox::Queue>> queues;

  explicit Arena(int watchers) {
    location->SetFlag(IsKey::Location);
    for (int i = 0; i < watchers; ++i) {
      ThingPtr p = NewThing();
      p->SetFlag(IsKey::Player);
      Add(location->Who, p);
      p->Ref.Set(RefKey::Where, location);
      queues.push_back(tarnvel::mailbox::Add(p->UID()));
      players.push_back(p);
    }
  }
  ~Arena() {
    for (const auto& p : players) tarnvel::mailbox::Delete(p->UID());
    location->Free();
  }
  void Drain() {
    for (const auto& q : queues) {
      while (q->TryReceive()) {
      }
    }
  }
};

void setUp() {
  tarnvel::log::SetSink([](std::string_view) {});
  std::lock_guard lock(BWL);
  RegisterCommandHandlers();
  // A fixed seed restarts the same random sequence for each benchmark run, which keeps results
  // comparable.
  SeedRandom(1);
}

void BM_CombatRound(benchmark::State& st) {
  setUp();
  Arena arena(static_cast<int>(st.range(0)));
  std::lock_guard lock(BWL);
  // About 1.15e18 health outlasts any practical number of rounds, so the loop need not check for a
  // death. The cast comes before the shift because 1 << 60 would overflow an int.
  ThingPtr a = creature(arena.location, "ORC", int64_t(1) << 60);
  ThingPtr d = creature(arena.location, "TROLL", int64_t(1) << 60);
  Script(a, "HIT TROLL");
  for (auto _ : st) {
    Script(a, "$COMBAT");
    arena.Drain();
  }
}
BENCHMARK(BM_CombatRound)->Arg(0)->Arg(10);

void BM_FightToTheDeath(benchmark::State& st) {
  setUp();
  Arena arena(1);
  std::lock_guard lock(BWL);
  for (auto _ : st) {
    // A fight uses its creatures up, so each iteration makes a fresh pair.
    ThingPtr a = creature(arena.location, "ORC", 1000);
    ThingPtr d = creature(arena.location, "TROLL", 20);
    Script(a, "HIT TROLL");
    // Either side may fall, so both are checked.
    while (!a->HasFlag(IsKey::Freed) && !d->HasFlag(IsKey::Freed)) {
      Script(a, "$COMBAT");
    }
    arena.Drain();
    for (const auto& t : std::vector<ThingPtr>{a, d}) {
      arena.location->In.erase(t->UID());
      t->Free();
    }
    // Frees what the fight left behind, such as the corpse; otherwise the location would grow with
    // each iteration.
    for (const auto& [uid, c] : Things(arena.location->In)) c->Free();
    arena.location->In.clear();
  }
}
BENCHMARK(BM_FightToTheDeath);

}  // namespace

BENCHMARK_MAIN();
