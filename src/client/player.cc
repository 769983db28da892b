// Player files: assembling a returning player from its records, creating a
// new character, and putting the player into the world.
#include <chrono>
#include <map>
#include <mutex>
#include <random>

#include "client/client.h"
#include "core/bwl.h"
#include "core/nesting.h"
#include "core/record.h"
#include "recordjar/decode/decode.h"
#include "term/term.h"

namespace tarnvel::client {

namespace {

using core::AnyKey;
using core::AsKey;
using core::IntKey;
using core::IsKey;
using core::RefKey;

// The health field given to a player record that has none.
constexpr std::string_view kDefaultHealth =
    "AFTER\xe2\x86\x92"
    "10S MAXIMUM\xe2\x86\x92"
    "30 RESTORE\xe2\x86\x92"
    "2";

constexpr std::string_view kNewDescription = "An adventurer, just like you.";

// Picks start locations; used only under BWL.
std::mt19937_64 startPicker{std::random_device{}()};

// Lists one entry per body part, repeats standing for parts that come in numbers: 11 for head and
// neck, 11 for each arm, 4 for the trunk and 5 for each leg, 47 in all.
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

// The search resumes behind the inserted text, so a to that contains from is not replaced again.
// REQUIRES: from is not empty, since an empty one matches everywhere and the loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos;
       pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// Changes ASCII letters only; the bytes of other UTF-8 characters stay as they are.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Returns null for a missing field, which callers tell apart from an empty one. The pointer is
// into r and lasts only as long as that entry does.
const std::string* Field(const recordjar::Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? nullptr : &it->second;
}

}  // namespace

// Makes the picks of enterWorld repeatable. It does not take BWL itself, so it must not run while
// a client may be entering the world.
void Seed(std::uint64_t seed) { startPicker.seed(seed); }

// Walks the tree under thing with its own stack, so deep nesting costs no call depth. The tree
// must be free of loops, or the walk would not end; a null thing is ignored.
void clearOrigins(const core::ThingPtr& thing) {
  std::vector<core::Thing*> work;
  if (thing) work.push_back(thing.get());
  while (!work.empty()) {
    core::Thing* t = work.back();
    work.pop_back();
    t->Ref.Erase(RefKey::Origin);
    for (const auto& [uid, x] : t->In) work.push_back(x.get());
    for (const auto& [uid, x] : t->Out) work.push_back(x.get());
  }
}

// Builds one thing per record, links them by their INVENTORY references, then copies the first
// record's thing, with all it carries, as the player. Until then Thing is a holder for the
// account's header fields, which move to the copy before Thing is replaced. REQUIRES: records is
// not empty.
void client::assemblePlayer(const recordjar::Jar& records,
                            std::string_view file) {
  recordjar::Record first = records.front();
  // Decoded just as the table keys are below, so that the lookup finds the first record even when
  // its REF is missing.
  std::string playerRef = decode::Keyword(
      Field(first, "REF") ? *Field(first, "REF") : std::string());

  // Works on the copy in first, as records is const. A file's "FREQUENCY→10S" becomes "AFTER→10S";
  // the default already uses the new words, so the replacements leave it alone.
  if (!first.contains("HEALTH")) first["HEALTH"] = std::string(kDefaultHealth);
  ReplaceAll(first["HEALTH"], "REGENERATES", "RESTORE");
  ReplaceAll(first["HEALTH"], "FREQUENCY", "AFTER");

  struct loaded {
    core::ThingPtr thing;
    std::vector<std::string> inventory;
  };
  std::map<std::string, loaded, std::less<>> table;
  std::vector<core::ThingPtr> replaced;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const recordjar::Record& r = i == 0 ? first : records[i];
    const std::string* ref = Field(r, "REF");
    const std::string* inv = Field(r, "INVENTORY");
    loaded entry{core::NewThing(),
                 inv ? decode::KeywordList(*inv) : std::vector<std::string>{}};
    core::Unmarshal(*entry.thing, r, file);
    auto key = decode::Keyword(ref ? *ref : std::string());
    // On a duplicate key try_emplace leaves entry unmoved, which is why it can still be moved in
    // below.
    auto [it, fresh] = table.try_emplace(key, std::move(entry));
    if (!fresh) {
      // Two records under one reference: the later one wins, as it does
      // in the zone loader.
      replaced.push_back(std::move(it->second.thing));
      it->second = std::move(entry);
    }
  }

  for (auto& [ref, entry] : table) {
    for (const std::string& name : entry.inventory) {
      // A leading '!' chooses the Out list: "!SWORD" puts SWORD in Out, while "SWORD" puts it in
      // In.
      bool out = name.starts_with('!');
      std::string_view target = out ? std::string_view(name).substr(1) : name;
      auto found = table.find(target);
      if (found == table.end()) {
        Log("load warning, ref not found for inventory: {}\n", target);
        continue;
      }
      const core::ThingPtr& t = found->second.thing;
      // A hand-edited file can list a bag inside itself, directly or
      // through another bag; copying such a tree would never end.
      if (core::WouldContainItself(t, entry.thing.get())) {
        Log("load warning, ref would contain itself: {}\n", target);
        continue;
      }
      core::Add(out ? entry.thing->Out : entry.thing->In, t);
    }
  }

  // From here on loaded names this vector and hides the struct. It holds the things of all
  // records, not just those under the player; the callback only reports what LimitNesting found.
  std::vector<core::ThingPtr> loaded;
  for (const auto& [ref, entry] : table) loaded.push_back(entry.thing);
  core::LimitNesting(
      loaded, [this](const core::ThingPtr&, const core::ThingPtr& thing,
                     core::NestingFault fault) {
        const std::string& ref = thing->As[AsKey::Ref];
        if (fault == core::NestingFault::kLoop) {
          Log("load warning, ref would contain itself: {}\n", ref);
        } else {
          Log("load warning, ref nested more than {} deep: {}\n",
              core::kMaxNesting, ref);
        }
      });

  auto own = table.find(playerRef);
  if (own == table.end()) {
    // Cannot happen: the first record is always in the table.
    std::lock_guard world(core::BWL);
    for (auto& [ref, entry] : table) entry.thing->Free();
    for (auto& t : replaced) t->Free();
    return;
  }
  // The player is a copy, so that everything in table and replaced can be freed below without
  // asking which of it the player carries.
  core::ThingPtr player = own->second.thing->Copy(true);

  auto& alias = player->Any.At(AnyKey::Alias);
  // The copy has a UID of its own among its aliases; the session's uid takes its place. This comes
  // before the UID is set, while UID() still gives the copy's.
  for (auto& a : alias) {
    if (a == player->UID()) {
      a = uid;
      break;
    }
  }
  player->As.Set(AsKey::UID, uid);
  player->As.Set(AsKey::Ref, uid);

  // These come from the header, not from the character's record, and must be taken over before the
  // old Thing is freed.
  player->As.Set(AsKey::Account, Thing->As[AsKey::Account]);
  player->As.Set(AsKey::Password, Thing->As[AsKey::Password]);
  player->As.Set(AsKey::Salt, Thing->As[AsKey::Salt]);
  if (Thing->Any.Has(AnyKey::Permissions)) {
    player->Any.Set(AnyKey::Permissions, Thing->Any[AnyKey::Permissions]);
  }
  player->Int.Set(IntKey::Created, Thing->Int[IntKey::Created]);

  player->SetFlag(IsKey::Player);
  player->ClearFlag(IsKey::NPC);
  player->As.Set(AsKey::StatusSeq,
                 term::Status(terminal.Height(), terminal.Width()));

  Thing->Free();
  Thing = player;

  // The player is not yet reachable from the world, but InitOnce and the
  // timers it starts expect the world lock.
  {
    std::lock_guard world(core::BWL);
    Thing->InitOnce(nullptr);
    clearOrigins(Thing);
    // Marks only what the player carries directly; the contents of bags and the things in Out are
    // not touched.
    for (const auto& [id, t] : Thing->In) {
      t->As.Set(AsKey::DynamicQualifier, "MY");
    }
    for (auto& [ref, entry] : table) entry.thing->Free();
    for (auto& t : replaced) t->Free();
  }
}

// Fills in the Thing that login has already given a name, in place. The health matches
// kDefaultHealth: 30 points at most, 2 restored every 10 seconds.
void client::createPlayer() {
  core::Thing& t = *Thing;
  const std::string name = t.As[AsKey::Name];
  t.SetFlag(IsKey::Player);
  t.As.Set(AsKey::UName, name);
  t.As.Set(AsKey::TheName, name);
  t.As.Set(AsKey::UTheName, name);
  t.As.Set(AsKey::Description, std::string(kNewDescription));
  t.As.Set(AsKey::DynamicAlias, "PLAYER");
  // The alias is the name in capitals, so a character "Botba" answers to "BOTBA".
  t.Any.Set(AnyKey::Alias, {"PLAYER", Upper(name)});
  t.Any.Set(AnyKey::Body, BodySlots());
  t.Int.Set(IntKey::Created,
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count());
  // Durations are held as a count of nanoseconds: 10 seconds is 10'000'000'000.
  t.Int.Set(IntKey::HealthAfter,
            std::chrono::nanoseconds(std::chrono::seconds(10)).count());
  t.Int.Set(IntKey::HealthRestore, 2);
  t.Int.Set(IntKey::HealthCurrent, 30);
  t.Int.Set(IntKey::HealthMaximum, 30);
  t.As.Set(AsKey::StatusSeq, term::Status(terminal.Height(), terminal.Width()));
}

// Returns false, with the player left out of the world, when there is no start location. That test
// must come first: size() - 1 would wrap round for an empty list.
bool client::enterWorld() {
  std::lock_guard world(core::BWL);
  if (core::WorldStart.empty()) return false;
  std::uniform_int_distribution<std::size_t> pick(0,
                                                  core::WorldStart.size() - 1);
  const core::ThingPtr& start = core::WorldStart[pick(startPicker)];
  // The location and the player refer to each other, Where on one side and Who on the other; both
  // are set under the same lock, so nobody holding it sees one without the other.
  Thing->Ref.Set(RefKey::Where, start);
  core::Add(start->Who, Thing);
  return true;
}

}  // namespace tarnvel::client
