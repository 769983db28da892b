// Costs of the life-cycle operations that every GET, DROP and clean-up of a
// respawning item pays: taking a spawnable container (Spawn), junking the
// copy, and restarting a timer.
#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include "core/asio_clock.h"
#include "core/clock.h"
#include "core/thing.h"

namespace tarnvel::core {
namespace {

constexpr int64_t kMinute = 60'000'000'000;

// Real timers on a context that the benchmark drains itself, as the
// server's threads would: stopped timers complete their waits there.
struct Timers {
  Timers() { SetClock(std::make_shared<AsioClock>(io.get_executor())); }
  ~Timers() {
    io.poll();
    SetClock(nullptr);
  }
  void Drain() {
    io.restart();
    io.poll();
  }
  asio::io_context io;
};

// A room holding a spawnable bag with a spawnable apple and a unique key.
struct Room {
  Room() {
    room->Is = IsKey::Location;
    bag->Is = IsKey::Container | IsKey::Spawnable;
    apple->Is = IsKey::Spawnable;
    for (const ThingPtr& t : {bag, apple, key}) {
      t->Int.Set(IntKey::ResetAfter, kMinute);
      t->Any.At(AnyKey::Alias).push_back("THING");
      t->As.Set(AsKey::Name, "a thing");
    }
    put(room, bag);
    put(bag, apple);
    put(bag, key);
    room->InitOnce(nullptr);
  }
  ~Room() { room->Free(); }
  static void put(const ThingPtr& holder, const ThingPtr& t) {
    Add(holder->In, t);
    t->Ref.Set(RefKey::Where, holder);
  }
  ThingPtr room = NewThing(), bag = NewThing(), apple = NewThing(),
           key = NewThing();
};

void BM_SpawnAndJunkBag(benchmark::State& state) {
  Timers timers;
  Room r;
  for (auto _ : state) {
    r.room->In.erase(r.bag->UID());
    ThingPtr got = r.bag->Spawn();
    got->Junk();
    // Put everything back in play, as the Reset events would.
    r.room->Out.clear();
    r.bag->Out.clear();
    r.bag->cancel(EventKey::Reset);
    r.key->cancel(EventKey::Reset);
    Room::put(r.room, r.bag);
    Room::put(r.bag, r.key);
    benchmark::DoNotOptimize(got);
    timers.Drain();
  }
}
BENCHMARK(BM_SpawnAndJunkBag);

void BM_ScheduleAndCancel(benchmark::State& state) {
  Timers timers;
  ThingPtr t = NewThing();
  t->Int.Set(IntKey::ActionAfter, kMinute);
  t->Int.Set(IntKey::ActionJitter, kMinute);
  for (auto _ : state) {
    t->Schedule(EventKey::Action);
    t->Cancel(EventKey::Action);
    timers.Drain();
  }
  t->Free();
}
BENCHMARK(BM_ScheduleAndCancel);

}  // namespace
}  // namespace tarnvel::core

BENCHMARK_MAIN();
