// The cost of one typed command: parsing and dispatch with delivery to the
// players in the room, and matching a noun phrase against a busy location.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "core/matcher.h"
#include "core/state.h"
#include "core/thing.h"
#include "log/log.h"
#include "mailbox/mailbox.h"

namespace {

using namespace tarnvel::core;

// Says the line to the actor and to the room, as SAY does.
void chat(state& s) {
  s.Msg(s.actor, "\x1b[32mYou say: ", s.input);
  s.Msg(s.actor->Ref[RefKey::Where], "\x1b[33m", s.actor->As[AsKey::Name],
        " says: ", s.input);
}

// A location with players in it, each with a registered mailbox; queues[i] belongs to players[i].
// The destructor removes the mailboxes by UID before it frees the players and then the location.
struct Room {
  ThingPtr location = NewThing();
  std::vector<ThingPtr> players;
  std::vector<std::shared_ptr<tarnvel::mailbox::Queue>> queues;

  explicit Room(int nPlayers) {
    location->SetFlag(IsKey::Location);
    for (int i = 0; i < nPlayers; ++i) {
      ThingPtr p = NewThing();
      p->SetFlag(IsKey::Player);
      p->As.Set(AsKey::Name, "Player" + std::to_string(i));
      Add(location->Who, p);
      p->Ref.Set(RefKey::Where, location);
      queues.push_back(tarnvel::mailbox::Add(p->UID()));
      players.push_back(p);
    }
  }
  ~Room() {
    for (const auto& p : players) {
      tarnvel::mailbox::Delete(p->UID());
      p->Free();
    }
    location->Free();
  }
};

void BM_ParseAndMailman(benchmark::State& st) {
  tarnvel::log::SetSink([](std::string_view) {});
  {
    std::lock_guard lock(BWL);
    RegisterCommandHandlers();
    // Set after registration, so that a SAY handler registered there cannot replace this one.
    commandHandlers["SAY"] = chat;
  }
  Room room(6);
  state s = NewState(room.players[0]);
  const std::string lines[] = {"say hello there, how are you?",
                               "say the weather is fine today"};
  size_t n = 0;
  for (auto _ : st) {
    // The lock is taken anew for each command, so its cost is part of the measured time.
    std::lock_guard lock(BWL);
    s.parse(lines[n++ & 1], false);
    s.mailman();
    // Emptied before the next command, so no queue fills up and changes what a delivery costs.
    for (auto& q : room.queues)
      while (q->TryReceive()) {
      }
  }
  tarnvel::log::SetSink({});
}
BENCHMARK(BM_ParseAndMailman);

void BM_Match50(benchmark::State& st) {
  Room room(0);
  const char* colours[] = {"RED", "BLUE", "GREEN", "BROWN", "SMALL"};
  const char* nouns[] = {"BALL", "BOX", "SWORD", "APPLE", "COIN",
                         "BAG",  "CUP", "KEY",   "ROCK",  "STICK"};
  // Ten is a multiple of five, so a noun keeps one colour: BALL is RED at i = 0, 10, 20, 30 and
  // 40. That makes five red balls, enough for the 2ND asked for below, while BAG at i = 5 is RED
  // but no ball.
  for (int i = 0; i < 50; ++i) {
    ThingPtr t = NewThing();
    t->Any.At(AnyKey::Alias).push_back(nouns[i % 10]);
    t->Any.At(AnyKey::Qualifier).push_back(colours[i % 5]);
    t->Any.At(AnyKey::Qualifier).push_back("OLD");
    Add(room.location->In, t);
    t->Ref.Set(RefKey::Where, room.location);
  }
  // The words are already split and in capitals because match is called directly, without going
  // through parse.
  const std::vector<std::string> words = {"2ND", "RED", "BALL"};
  const std::vector<ThingPtr> where = {room.location};
  std::lock_guard lock(BWL);
  for (auto _ : st) {
    benchmark::DoNotOptimize(match(words, where, false));
  }
}
BENCHMARK(BM_Match50);

}  // namespace

BENCHMARK_MAIN();
