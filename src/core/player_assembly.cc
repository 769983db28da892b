/*
 * Builds players, either from the records of a player file or from scratch, and places them at a
 * starting location. For a file, every record first becomes a thing, then the inventories link
 * those things into trees, loops and excess depth are cut, and the tree under the first record's
 * reference is copied to become the player. The copy takes over the account fields of the thing
 * passed in and replaces it. AssemblePlayer and EnterWorld take BWL themselves, while CreatePlayer
 * takes no lock.
 */
#include "core/player_assembly.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "core/bwl.h"
#include "core/nesting.h"
#include "core/random.h"
#include "core/record.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"

namespace tarnvel::core {

namespace {

// The health field given to a player record that has none.
constexpr std::string_view kDefaultHealth =
    "AFTER\xe2\x86\x92"
    "10S MAXIMUM\xe2\x86\x92"
    "30 RESTORE\xe2\x86\x92"
    "2";

constexpr std::string_view kNewDescription = "An adventurer, just like you.";

// Repeated names are separate slots, so the list must not be made unique: it has 47 entries, among
// them two EYEs and eight FINGERs.
std::vector<std::string> BodySlots() {
  std::vector<std::string> body = {"HEAD",      "FACE",      "EAR", "EYE",
                                   "NOSE",      "EYE",       "EAR", "MOUTH",
                                   "UPPER_LIP", "LOWER_LIP", "NECK"};
  for (int arm = 0; arm < 2; ++arm) {
    for (const char* slot :
         {"SHOULDER", "UPPER_ARM", "ELBOW", "LOWER_ARM", "WRIST", "HAND"}) {
      body.emplace_back(slot);
    }
    for (int finger = 0; finger < 4; ++finger) body.emplace_back("FINGER");
    body.emplace_back("THUMB");
  }
  for (const char* slot : {"BACK", "CHEST", "WAIST", "PELVIS"}) {
    body.emplace_back(slot);
  }
  for (int leg = 0; leg < 2; ++leg) {
    for (const char* slot :
         {"UPPER_LEG", "KNEE", "LOWER_LEG", "ANKLE", "FOOT"}) {
      body.emplace_back(slot);
    }
  }
  return body;
}

// Each search resumes after the inserted text, so a replacement that contains from is not replaced
// again. REQUIRES: from is not empty, since an empty string is found at every position and the
// loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos;
       pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Null means the field is absent, which differs from present but empty. The pointer leads into r
// and lasts no longer than the field does.
const std::string* Field(const recordjar::Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? nullptr : &it->second;
}

}  // namespace

// Uses its own stack instead of recursion, but keeps no record of things visited, so the tree must
// be free of loops. A null thing is left alone.
void clearOrigins(const ThingPtr& thing) {
  std::vector<Thing*> work;
  if (thing) work.push_back(thing.get());
  while (!work.empty()) {
    Thing* t = work.back();
    work.pop_back();
    t->Ref.Erase(RefKey::Origin);
    for (const auto& [uid, x] : t->In) work.push_back(x.get());
    for (const auto& [uid, x] : t->Out) work.push_back(x.get());
  }
}

// REQUIRES: records is not empty, as its first entry is read at once. thing goes in as the holder
// of the account fields and comes out as the finished player; the old thing is freed.
void AssemblePlayer(const recordjar::Jar& records, ThingPtr& thing,
                    const std::string& uid, std::string_view statusSeq,
                    std::string_view file) {
  recordjar::Record first = records.front();
  std::string playerRef = decode::Keyword(
      Field(first, "REF") ? *Field(first, "REF") : std::string());

  if (!first.contains("HEALTH")) first["HEALTH"] = std::string(kDefaultHealth);
  // The default must be in place by now, or the index would create an empty field. Only the first
  // record has REGENERATES and FREQUENCY rewritten; the others are read as they stand.
  ReplaceAll(first["HEALTH"], "REGENERATES", "RESTORE");
  ReplaceAll(first["HEALTH"], "FREQUENCY", "AFTER");

  struct loaded {
    ThingPtr thing;
    std::vector<std::string> inventory;
  };
  std::map<std::string, loaded, std::less<>> table;
  std::vector<ThingPtr> replaced;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const recordjar::Record& r = i == 0 ? first : records[i];
    const std::string* ref = Field(r, "REF");
    const std::string* inv = Field(r, "INVENTORY");
    loaded entry{NewThing(),
                 inv ? decode::KeywordList(*inv) : std::vector<std::string>{}};
    Unmarshal(*entry.thing, r, file);
    auto key = decode::Keyword(ref ? *ref : std::string());
    // When the key is taken, try_emplace leaves entry unmoved, so it can still be stored below.
    auto [it, fresh] = table.try_emplace(key, std::move(entry));
    if (!fresh) {
      // Two records under one reference: the later one wins, as it does
      // in the zone loader.
      replaced.push_back(std::move(it->second.thing));
      it->second = std::move(entry);
    }
  }

  // Linking waits until the table is complete, because an inventory may name a record that comes
  // later. A leading ! selects Out: !SWORD puts SWORD there, and plain SWORD goes into In.
  for (auto& [ref, entry] : table) {
    for (const std::string& name : entry.inventory) {
      bool out = name.starts_with('!');
      std::string_view target = out ? std::string_view(name).substr(1) : name;
      auto found = table.find(target);
      if (found == table.end()) {
        log::Printf("[{}] load warning, ref not found for inventory: {}\n", uid,
                    target);
        continue;
      }
      const ThingPtr& t = found->second.thing;
      // A hand-edited file can list a bag inside itself, directly or
      // through another bag; copying such a tree would never end.
      if (WouldContainItself(t, entry.thing.get())) {
        log::Printf("[{}] load warning, ref would contain itself: {}\n", uid,
                    target);
        continue;
      }
      Add(out ? entry.thing->Out : entry.thing->In, t);
    }
  }

  std::vector<ThingPtr> loaded;
  for (const auto& [ref, entry] : table) loaded.push_back(entry.thing);
  // Has to run before Copy and clearOrigins, which walk the trees. WouldContainItself looks no
  // deeper than the nesting limit, so a longer loop can get past it and is broken here.
  LimitNesting(loaded, [&uid](const ThingPtr&, const ThingPtr& nested,
                              NestingFault fault) {
    const std::string& ref = nested->As[AsKey::Ref];
    if (fault == NestingFault::kLoop) {
      log::Printf("[{}] load warning, ref would contain itself: {}\n", uid,
                  ref);
    } else {
      log::Printf("[{}] load warning, ref nested more than {} deep: {}\n", uid,
                  kMaxNesting, ref);
    }
  });

  auto own = table.find(playerRef);
  if (own == table.end()) {
    // Cannot happen: the first record is always in the table.
    std::lock_guard world(BWL);
    for (auto& [ref, entry] : table) entry.thing->Free();
    for (auto& t : replaced) t->Free();
    return;
  }
  ThingPtr player = own->second.thing->Copy(true);

  auto& alias = player->Any.At(AnyKey::Alias);
  // The copy lists its own UID among its aliases. This has to happen before the UID is set below,
  // while the old one can still be compared.
  for (auto& a : alias) {
    if (a == player->UID()) {
      a = uid;
      break;
    }
  }
  player->As.Set(AsKey::UID, uid);
  player->As.Set(AsKey::Ref, uid);

  player->As.Set(AsKey::Account, thing->As[AsKey::Account]);
  player->As.Set(AsKey::Password, thing->As[AsKey::Password]);
  player->As.Set(AsKey::Salt, thing->As[AsKey::Salt]);
  if (thing->Any.Has(AnyKey::Permissions)) {
    player->Any.Set(AnyKey::Permissions, thing->Any[AnyKey::Permissions]);
  }
  player->Int.Set(IntKey::Created, thing->Int[IntKey::Created]);

  player->SetFlag(IsKey::Player);
  player->ClearFlag(IsKey::NPC);
  player->As.Set(AsKey::StatusSeq, std::string(statusSeq));

  thing->Free();
  thing = player;

  // The player is not yet reachable from the world, but InitOnce and the
  // timers it starts expect the world lock.
  {
    std::lock_guard world(BWL);
    thing->InitOnce(nullptr);
    clearOrigins(thing);
    // Marks only what the player holds directly in In, not the contents of bags.
    for (const auto& [id, t] : thing->In) {
      t->As.Set(AsKey::DynamicQualifier, "MY");
    }
    for (auto& [ref, entry] : table) entry.thing->Free();
    for (auto& t : replaced) t->Free();
  }
}

void CreatePlayer(Thing& t, std::string_view statusSeq) {
  const std::string name = t.As[AsKey::Name];
  t.SetFlag(IsKey::Player);
  t.As.Set(AsKey::UName, name);
  t.As.Set(AsKey::TheName, name);
  t.As.Set(AsKey::UTheName, name);
  t.As.Set(AsKey::Description, std::string(kNewDescription));
  t.As.Set(AsKey::DynamicAlias, "PLAYER");
  t.Any.Set(AnyKey::Alias, {"PLAYER", Upper(name)});
  t.Any.Set(AnyKey::Body, BodySlots());
  t.Int.Set(IntKey::Created,
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count());
  // The same figures as kDefaultHealth: 2 points every 10 seconds, up to 30.
  t.Int.Set(IntKey::HealthAfter,
            std::chrono::nanoseconds(std::chrono::seconds(10)).count());
  t.Int.Set(IntKey::HealthRestore, 2);
  t.Int.Set(IntKey::HealthCurrent, 30);
  t.Int.Set(IntKey::HealthMaximum, 30);
  t.As.Set(AsKey::StatusSeq, std::string(statusSeq));
}

bool EnterWorld(const ThingPtr& player) {
  std::lock_guard world(BWL);
  // Checked before the draw, since an empty list has no index to pick. On false the player is
  // unchanged.
  if (WorldStart.empty()) return false;
  const ThingPtr& start = WorldStart[randomIndex(WorldStart.size())];
  player->Ref.Set(RefKey::Where, start);
  Add(start->Who, player);
  return true;
}

}  // namespace tarnvel::core
