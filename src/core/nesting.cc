#include "core/nesting.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarnvel::core {
namespace {

// One link from a holder to a thing in its In (out false) or Out.
struct link {
  ThingPtr thing;
  bool out;
};

std::vector<link> links(const Thing& t) {
  std::vector<link> out;
  out.reserve(t.In.size() + t.Out.size());
  for (const auto& [uid, x] : t.In) out.push_back({x, false});
  for (const auto& [uid, x] : t.Out) out.push_back({x, true});
  return out;
}

void unlink(const ThingPtr& holder, const link& l) {
  (l.out ? holder->Out : holder->In).erase(l.thing->UID());
}

// A thing whose tree is being walked for loops: its links, taken when it was
// reached, and the next one to look at.
struct frame {
  ThingPtr thing;
  std::vector<link> links;
  size_t next = 0;
};

// Depth-first from every thing: a link back to a thing whose walk has not
// finished closes a loop.
void breakLoops(const std::vector<ThingPtr>& things,
                const NestingRefused& refused) {
  enum class walk { kOnPath, kDone };
  std::unordered_map<const Thing*, walk> state;
  std::vector<frame> path;
  for (const ThingPtr& top : things) {
    if (!state.emplace(top.get(), walk::kOnPath).second) continue;
    path.push_back({top, links(*top)});
    while (!path.empty()) {
      frame& f = path.back();
      if (f.next == f.links.size()) {
        state[f.thing.get()] = walk::kDone;
        path.pop_back();
        continue;
      }
      const link l = f.links[f.next++];
      auto [it, fresh] = state.emplace(l.thing.get(), walk::kOnPath);
      if (fresh) {
        path.push_back({l.thing, links(*l.thing)});
      } else if (it->second == walk::kOnPath) {
        const ThingPtr holder = f.thing;
        unlink(holder, l);
        refused(holder, l.thing, NestingFault::kLoop);
      }
    }
  }
}

// The things that no other of things holds: the tops of their trees.
std::vector<ThingPtr> tops(const std::vector<ThingPtr>& things) {
  std::unordered_set<const Thing*> held;
  for (const ThingPtr& t : things) {
    for (const auto& [uid, x] : t->In) held.insert(x.get());
    for (const auto& [uid, x] : t->Out) held.insert(x.get());
  }
  std::vector<ThingPtr> out;
  for (const ThingPtr& t : things) {
    if (!held.contains(t.get())) out.push_back(t);
  }
  return out;
}

// Top-down from each top, cutting the links that lead below kMaxNesting
// levels, so that a tree keeps its upper part. A thing listed in several
// holders is walked again only when reached higher up than before.
void cutDeep(const std::vector<ThingPtr>& roots,
             const NestingRefused& refused) {
  struct level {
    ThingPtr thing;
    int depth;
  };
  std::unordered_map<const Thing*, int> highest;
  std::vector<level> work;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    work.push_back({*it, 1});
  }
  while (!work.empty()) {
    level l = std::move(work.back());
    work.pop_back();
    auto [seen, fresh] = highest.emplace(l.thing.get(), l.depth);
    if (!fresh) {
      if (seen->second <= l.depth) continue;
      seen->second = l.depth;
    }
    std::vector<link> below = links(*l.thing);
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      if (l.depth < kMaxNesting) {
        work.push_back({it->thing, l.depth + 1});
        continue;
      }
      unlink(l.thing, *it);
      refused(l.thing, it->thing, NestingFault::kTooDeep);
    }
  }
}

}  // namespace

void LimitNesting(const std::vector<ThingPtr>& things,
                  const NestingRefused& refused) {
  breakLoops(things, refused);
  cutDeep(tops(things), refused);
}

int Levels(const Thing& thing) {
  int most = 0;
  std::vector<std::pair<const Thing*, int>> work = {{&thing, 1}};
  while (!work.empty()) {
    auto [t, depth] = work.back();
    work.pop_back();
    most = std::max(most, depth);
    for (const Things* things : {&t->In, &t->Out}) {
      for (const auto& [uid, x] : *things) work.push_back({x.get(), depth + 1});
    }
  }
  return most;
}

int LevelsAbove(const Thing& holder) {
  int levels = 1;
  const Thing* t = &holder;
  ThingPtr up;
  // Bounded, in case holders ever named each other in a ring.
  while (levels <= kMaxNesting &&
         !t->HasFlag(IsKey::Player | IsKey::Location)) {
    up = t->Ref[RefKey::Where];
    if (!up) break;
    t = up.get();
    ++levels;
  }
  return levels;
}

bool FitsInside(const Thing& thing, const Thing& holder) {
  return LevelsAbove(holder) + Levels(thing) <= kMaxNesting;
}

}  // namespace tarnvel::core
