#include "core/thing.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unordered_set>

#include "core/bounds.h"
#include "core/matcher.h"
#include "core/nesting.h"
#include "log/log.h"
#include "text/format.h"

namespace tarnvel::core {

namespace {

std::atomic<uint64_t> nextUID{0};
std::atomic<int64_t> thingCount{0};

// Called when the storage of a thing made while cfg.debugThings was set is
// reclaimed.
struct finalizer {
  uint64_t n;
  void operator()(Thing* t) const {
    log::Printf("Finalizing: {} - #UID-{:X} (Freed: {})", text::Pointer(t), n,
                t->Is == IsKey::Freed);
    delete t;
  }
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The snapshot of a collection that the life-cycle operations walk while
// the collection itself changes under them.
std::vector<ThingPtr> snapshot(const Things& things) {
  std::vector<ThingPtr> out;
  out.reserve(things.size());
  for (const auto& [uid, t] : things) out.push_back(t);
  return out;
}

}  // namespace

Settings cfg;

Things World;
std::vector<ThingPtr> WorldStart;
Things Players;

const std::map<std::string, RefKey, std::less<>> NameToDir = {
    {"N", RefKey::North},      {"NORTH", RefKey::North},
    {"NE", RefKey::Northeast}, {"NORTHEAST", RefKey::Northeast},
    {"E", RefKey::East},       {"EAST", RefKey::East},
    {"SE", RefKey::Southeast}, {"SOUTHEAST", RefKey::Southeast},
    {"S", RefKey::South},      {"SOUTH", RefKey::South},
    {"SW", RefKey::Southwest}, {"SOUTHWEST", RefKey::Southwest},
    {"W", RefKey::West},       {"WEST", RefKey::West},
    {"NW", RefKey::Northwest}, {"NORTHWEST", RefKey::Northwest},
    {"U", RefKey::Up},         {"UP", RefKey::Up},
    {"D", RefKey::Down},       {"DOWN", RefKey::Down},
};

const std::map<RefKey, std::string_view> DirToName = {
    {RefKey::North, "north"}, {RefKey::Northeast, "northeast"},
    {RefKey::East, "east"},   {RefKey::Southeast, "southeast"},
    {RefKey::South, "south"}, {RefKey::Southwest, "southwest"},
    {RefKey::West, "west"},   {RefKey::Northwest, "northwest"},
    {RefKey::Up, "up"},       {RefKey::Down, "down"},
};

const std::map<RefKey, AsKey> DirRefToAs = {
    {RefKey::North, AsKey::North_}, {RefKey::Northeast, AsKey::Northeast_},
    {RefKey::East, AsKey::East_},   {RefKey::Southeast, AsKey::Southeast_},
    {RefKey::South, AsKey::South_}, {RefKey::Southwest, AsKey::Southwest_},
    {RefKey::West, AsKey::West_},   {RefKey::Northwest, AsKey::Northwest_},
    {RefKey::Up, AsKey::Up_},       {RefKey::Down, AsKey::Down_},
};

const std::map<RefKey, RefKey> ReverseDir = {
    {RefKey::North, RefKey::South},
    {RefKey::South, RefKey::North},
    {RefKey::Northeast, RefKey::Southwest},
    {RefKey::Southwest, RefKey::Northeast},
    {RefKey::East, RefKey::West},
    {RefKey::West, RefKey::East},
    {RefKey::Southeast, RefKey::Northwest},
    {RefKey::Northwest, RefKey::Southeast},
    {RefKey::Up, RefKey::Down},
    {RefKey::Down, RefKey::Up},
};

const std::array<RefKey, 10> Directions = {
    RefKey::North, RefKey::Northeast, RefKey::East, RefKey::Southeast,
    RefKey::South, RefKey::Southwest, RefKey::West, RefKey::Northwest,
    RefKey::Up,    RefKey::Down,
};

const std::set<std::string, std::less<>> stopWords = {
    "A", "AN", "FROM", "IN", "INTO", "OF", "OUT", "SOME", "THE", "TO", "WITH",
};

const std::array<TreeBranches, 2> tree = {{
    {"|- ", "|  "},
    {"`- ", "   "},
}};

ThingPtr NewThing() {
  const uint64_t n = nextUID.fetch_add(1, std::memory_order_relaxed);
  ThingPtr t;
  if (cfg.debugThings) {
    t = ThingPtr(new Thing, finalizer{n});
  } else {
    t = std::make_shared<Thing>();
  }
  std::string uid = fmt::format("#UID-{:X}", n);
  t->Any.Set(AnyKey::Alias, {uid});
  t->As.Set(AsKey::UID, std::move(uid));
  if (cfg.debugThings) {
    log::Printf("NewThing: {} - #UID-{:X}", text::Pointer(t.get()), n);
  }
  thingCount.fetch_add(1, std::memory_order_relaxed);
  return t;
}

void Thing::InitOnce(const ThingPtr& parent) {
  const ThingPtr self = shared_from_this();

  // A door is listed on both sides of the exit it blocks.
  if (!As[AsKey::Blocker].empty() && parent && Ref[RefKey::Where] == parent) {
    auto dir = NameToDir.find(upper(As[AsKey::Blocker]));
    if (dir != NameToDir.end()) {
      if (ThingPtr other = parent->Ref[dir->second]) Add(other->In, self);
    }
  }

  // Exits run before the contents recurse, so that doors inside find the
  // location on their other side already linked.
  if (HasFlag(IsKey::Location)) {
    for (RefKey d : Directions) {
      const AsKey key = DirRefToAs.at(d);
      const std::string* target = As.Find(key);
      if (target == nullptr) continue;
      Ref.Set(d, Find(World, *target));
      As.Erase(key);
    }
  }

  std::map<std::string, std::string, std::less<>> refToUID;
  for (const auto& [uid, t] : In) {
    if (const std::string* ref = t->As.Find(AsKey::Ref)) {
      refToUID.emplace(*ref, uid);
    }
  }
  for (AnyKey list : {AnyKey::Holding_, AnyKey::Wearing_, AnyKey::Wielding_}) {
    std::vector<std::string>* refs = Any.Find(list);
    if (refs == nullptr) continue;
    for (std::string& ref : *refs) {
      auto it = refToUID.find(ref);
      ref = it != refToUID.end() ? it->second : std::string();
    }
  }

  if (!HasFlag(IsKey::Spawnable)) Ref.Set(RefKey::Origin, parent);

  // A door seen from its far side belongs to the tree of its own location,
  // which links it; linking it again from here would make its origin depend
  // on the order in which the locations are linked.
  for (const ThingPtr& t : snapshot(In)) {
    const ThingPtr where = t->Ref[RefKey::Where];
    if (where && where != self) continue;
    t->InitOnce(self);
  }
  for (const ThingPtr& t : snapshot(Out)) {
    t->InitOnce(self);
    if (t->Int[IntKey::ResetDueIn] != 0) {
      for (EventKey e : kEventKeys) {
        if (t->Event.contains(e)) t->Suspend(e);
      }
      t->Schedule(EventKey::Reset);
    }
  }

  Init();
}

void Thing::Init() {
  struct Use {
    AnyKey list, slots;
    IsKey flag;
  };
  static constexpr Use kUses[] = {
      {AnyKey::Holding_, AnyKey::Holdable, IsKey::Holding},
      {AnyKey::Wearing_, AnyKey::Wearable, IsKey::Wearing},
      {AnyKey::Wielding_, AnyKey::Wieldable, IsKey::Wielding},
  };
  for (const Use& use : kUses) {
    for (const std::string& uid : Any[use.list]) {
      ThingPtr x = Find(In, uid);
      if (!x) continue;
      Remainder r = remainder(Any[AnyKey::Body], x->Any[use.slots]);
      Any.Set(AnyKey::Body, std::move(r.rem));
      if (r.had) x->SetFlag(use.flag);
    }
  }

  if (SaturatingAdd(Int[IntKey::ActionAfter], Int[IntKey::ActionJitter]) > 0) {
    Schedule(EventKey::Action);
  }
  if (HasFlag(IsKey::NPC) &&
      Int[IntKey::HealthCurrent] < Int[IntKey::HealthMaximum]) {
    Schedule(EventKey::Health);
  }
}

ThingPtr Thing::Copy(bool deep) {
  ThingPtr c = NewThing();

  std::vector<EventKey> pending;
  for (const auto& [e, timer] : Event) pending.push_back(e);
  for (EventKey e : pending) Suspend(e);

  c->Is = Is;
  for (const auto& [k, v] : As) {
    if (k != AsKey::UID) c->As.Set(k, v);
  }
  for (const auto& [k, v] : Any) c->Any.Set(k, v);
  for (const auto& [k, v] : Int) c->Int.Set(k, v);
  for (const auto& [k, v] : Ref) c->Ref.Set(k, v.lock());

  if (deep) {
    for (const ThingPtr& x : snapshot(In)) {
      ThingPtr xc = x->Copy(true);
      xc->Ref.Set(RefKey::Where, c);
      Add(c->In, xc);
    }
    for (const ThingPtr& x : snapshot(Out)) {
      ThingPtr xc = x->Copy(true);
      xc->Ref.Set(RefKey::Where, c);
      Add(c->Out, xc);
    }
  }

  if (std::vector<std::string>* alias = c->Any.Find(AnyKey::Alias)) {
    auto it = std::find(alias->begin(), alias->end(), UID());
    if (it != alias->end()) *it = c->UID();
  }

  for (EventKey e : pending) {
    Schedule(e);
    c->Schedule(e);
  }
  return c;
}

namespace {

// The recursive step of Spawn: a copy of a spawnable thing that takes the
// non-spawnable contents away from it and copies of the spawnable ones.
ThingPtr spawn(const ThingPtr& source) {
  if (!source->HasFlag(IsKey::Spawnable)) return source;
  ThingPtr c = source->Copy(false);
  auto carry = [&c](Things& from, Things& to) {
    for (const ThingPtr& x : snapshot(from)) {
      ThingPtr moved = x;
      if (x->HasFlag(IsKey::Spawnable)) {
        moved = spawn(x);
      } else {
        from.erase(x->UID());
      }
      moved->Ref.Set(RefKey::Where, c);
      Add(to, moved);
    }
  };
  carry(source->In, c->In);
  carry(source->Out, c->Out);
  return c;
}

}  // namespace

ThingPtr Thing::Spawn() {
  const ThingPtr self = shared_from_this();
  if (!HasFlag(IsKey::Spawnable)) return self;

  if (ThingPtr where = Ref[RefKey::Where]) Add(where->Out, self);
  ThingPtr c = spawn(self);

  // The copy is an ordinary thing: it neither resets nor keeps a timer that
  // would run "$RESET" on it.
  c->ClearFlag(IsKey::Spawnable);
  c->cancel(EventKey::Reset);
  for (int offset = AfterOffset; offset <= DueInOffset; ++offset) {
    c->Int.Erase(EventInt(EventKey::Reset, offset));
  }

  Schedule(EventKey::Reset);
  return c;
}

void Thing::Junk() {
  const ThingPtr self = shared_from_this();
  for (const ThingPtr& t : snapshot(Out)) t->Junk();
  for (const ThingPtr& t : snapshot(In)) t->Junk();

  // A thing is listed with one holder only: besides its In, take it out of
  // an Out it may still wait in (a spawned copy's Out), or freeing that
  // holder would destroy it while it waits elsewhere too.
  if (ThingPtr where = Ref[RefKey::Where]) {
    where->In.erase(UID());
    where->Out.erase(UID());
  }

  if (!Ref.Has(RefKey::Origin) && !HasFlag(IsKey::Spawnable)) {
    Free();
    return;
  }

  ClearFlag(IsKey::Using);
  std::vector<EventKey> pending;
  for (const auto& [e, timer] : Event) pending.push_back(e);
  for (EventKey e : pending) Suspend(e);
  As.Erase(AsKey::DynamicQualifier);
  if (ThingPtr origin = Ref[RefKey::Origin]) Ref.Set(RefKey::Where, origin);
  if (ThingPtr where = Ref[RefKey::Where]) Add(where->Out, self);
  Schedule(EventKey::Reset);
}

namespace {

// The work of Free on one thing; its contents are handed to the caller, to
// be freed in turn without recursion, however deep they nest.
void freeOne(Thing& t, std::vector<ThingPtr>& contents) {
  if (cfg.debugThings) {
    log::Printf("Freed: {} - {} ({})", text::Pointer(&t), t.UID(),
                t.As[AsKey::Name]);
  }
  t.Is = IsKey::Freed;

  std::vector<EventKey> pending;
  for (const auto& [e, timer] : t.Event) pending.push_back(e);
  for (EventKey e : pending) t.Cancel(e);
  t.Event.clear();

  t.As.clear();
  t.Any.clear();
  t.Int.clear();
  t.Ref.clear();

  // Detach the collections before freeing their members, so that nothing
  // reached later walks a collection being emptied. Pushed in reverse, the
  // contents are freed In first, in UID order, then Out.
  Things in = std::move(t.In);
  Things out = std::move(t.Out);
  t.In.clear();
  t.Out.clear();
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    contents.push_back(std::move(it->second));
  }
  for (auto it = in.rbegin(); it != in.rend(); ++it) {
    contents.push_back(std::move(it->second));
  }
  t.Who.clear();

  thingCount.fetch_sub(1, std::memory_order_relaxed);
}

// Moves what things owns to orphans.
void release(Things& things, std::vector<ThingPtr>& orphans) {
  for (auto& [uid, t] : things) orphans.push_back(std::move(t));
  things.clear();
}

}  // namespace

void Thing::Free() {
  if (Is == IsKey::Freed) return;
  std::vector<ThingPtr> contents;
  freeOne(*this, contents);
  while (!contents.empty()) {
    ThingPtr t = std::move(contents.back());
    contents.pop_back();
    if (t && t->Is != IsKey::Freed) freeOne(*t, contents);
  }
}

Thing::~Thing() {
  // Left to the maps, a long chain of things inside things would be
  // destroyed one destructor inside another, deep enough to exhaust the
  // stack. Things owned here alone are emptied first instead, so that each
  // is destroyed with nothing left inside.
  std::vector<ThingPtr> orphans;
  release(In, orphans);
  release(Out, orphans);
  while (!orphans.empty()) {
    ThingPtr t = std::move(orphans.back());
    orphans.pop_back();
    if (t.use_count() == 1) {
      release(t->In, orphans);
      release(t->Out, orphans);
    }
  }
}

std::vector<ThingPtr> Sort(const Things& things) {
  // Things is ordered by std::string comparison, which is byte order.
  return snapshot(things);
}

std::string setNames(IsKey is) {
  std::string out;
  for (int bit = kIsKeys - 1; bit >= 0; --bit) {
    if ((uint32_t(is) & (1u << bit)) == 0) continue;
    if (!out.empty()) out += '|';
    out += isNames[size_t(bit)];
  }
  return out;
}

ThingPtr Find(const Things& things, std::string_view uid) {
  auto it = things.find(uid);
  return it != things.end() ? it->second : nullptr;
}

void Add(Things& things, const ThingPtr& t) { things[t->UID()] = t; }

bool WouldContainItself(const ThingPtr& thing, const Thing* holder) {
  struct level {
    const Thing* t;
    int depth;
  };
  std::vector<level> work = {{thing.get(), 1}};
  std::unordered_set<const Thing*> seen = {thing.get()};
  while (!work.empty()) {
    level l = work.back();
    work.pop_back();
    if (l.t == holder) return true;
    if (l.depth >= kMaxNesting) continue;
    for (const Things* things : {&l.t->In, &l.t->Out}) {
      for (const auto& [uid, inner] : *things) {
        if (seen.insert(inner.get()).second)
          work.push_back({inner.get(), l.depth + 1});
      }
    }
  }
  return false;
}

int64_t ThingCount() { return thingCount.load(std::memory_order_relaxed); }

void Config(const Settings& settings) { cfg = settings; }

bool Crowded(const Thing& location) {
  return int64_t(location.Who.size()) >= cfg.crowdSize;
}

}  // namespace tarnvel::core
