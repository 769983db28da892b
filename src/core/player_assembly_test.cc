/*
 * Exercises the building of players against real things in memory, with no file or connection. The
 * fixture stands in for the login: it makes a thing with account attributes and keeps its UID, and
 * each of its tests turns that thing into a player by CreatePlayer or through Assemble. The result
 * is then read back from c_.Thing, which assembly replaces, and from log_, which gathers the
 * warnings. The last test needs no player and clears a small tree built by hand.
 */
#include "core/player_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/nesting.h"
#include "core/thing.h"
#include "log/log.h"
#include "recordjar/recordjar.h"

namespace tarnvel::core {
namespace {

using core::AnyKey;
using core::AsKey;
using core::IntKey;
using core::IsKey;
using core::RefKey;

// Times are kept in nanoseconds, so a record's 5S is expected as 5 * kSecond = 5'000'000'000.
constexpr int64_t kSecond = 1'000'000'000;
// A status line as the terminal layout would make it; kept as given.
constexpr std::string_view kStatus = "\0337\033[30;1H\033[2Kstatus\0338";

// The blank Thing the login fills in before assembly or creation, with the
// connection's UID and the status line of its terminal.
class PlayerTest : public testing::Test {
 protected:
  // The sink captures this fixture, so TearDown has to remove it before the fixture is gone. The
  // UID is copied now because assembly frees the object it comes from.
  void SetUp() override {
    log::SetSink([this](std::string_view line) { log_.append(line); });
    c_.Thing = core::NewThing();
    c_.uid = c_.Thing->UID();
    c_.Thing->As.Set(AsKey::Account, "0123456789abcdef0123456789abcdef");
    c_.Thing->As.Set(AsKey::Password, "digest");
    c_.Thing->As.Set(AsKey::Salt, "salt");
    c_.Thing->Int.Set(IntKey::Created, 1622570645 * kSecond);
  }

  void TearDown() override {
    {
      // The things of an assembled player may have started timers, so they are freed under BWL.
      // The pointer is tested because Free is called through it.
      std::lock_guard world(core::BWL);
      if (c_.Thing) c_.Thing->Free();
      c_.Thing.reset();
    }
    log::SetSink(nullptr);
  }

  // Assembles the player from the records of a player file's text (the
  // header is not part of it).
  void Assemble(const std::string& file) {
    std::istringstream in(file);
    recordjar::Jar jar = recordjar::Read(in, "description");
    // ASSERT leaves only this helper, not the test that called it; here it keeps an empty jar away
    // from AssemblePlayer, which requires at least one record.
    ASSERT_FALSE(jar.empty());
    AssemblePlayer(jar, c_.Thing, c_.uid, kStatus);
  }

  // Looks only at what the player carries directly, in In: neither the contents of a bag nor the
  // things in Out are found. Null when no name matches, so callers check the result before using
  // it.
  core::ThingPtr Carried(std::string_view name) {
    for (const auto& [uid, t] : c_.Thing->In) {
      if (t->As[AsKey::Name] == name) return t;
    }
    return nullptr;
  }

  struct {
    core::ThingPtr Thing;
    std::string uid;
  } c_;
  // Lines are appended with no separator added, so tests search for a piece of text rather than
  // compare whole lines.
  std::string log_;
};

TEST_F(PlayerTest, CreatedCharacterHasTheDefaults) {
  c_.Thing->As.Set(AsKey::Name, "bob");
  c_.Thing->As.Set(AsKey::Gender, "MALE");
  CreatePlayer(*c_.Thing, kStatus);
  core::Thing& t = *c_.Thing;

  EXPECT_TRUE(t.HasFlag(IsKey::Player));
  // All four forms are the name as given: UName stays "bob" and is not capitalised.
  for (auto key :
       {AsKey::Name, AsKey::UName, AsKey::TheName, AsKey::UTheName}) {
    EXPECT_EQ("bob", t.As[key]);
  }
  EXPECT_EQ("An adventurer, just like you.", t.As[AsKey::Description]);
  EXPECT_EQ("PLAYER", t.As[AsKey::DynamicAlias]);
  // The alias list is replaced: the UID is no alias of a new character.
  EXPECT_EQ((std::vector<std::string>{"PLAYER", "BOB"}), t.Any[AnyKey::Alias]);

  std::vector<std::string> arm = {
      "SHOULDER", "UPPER_ARM", "ELBOW",  "LOWER_ARM", "WRIST", "HAND",
      "FINGER",   "FINGER",    "FINGER", "FINGER",    "THUMB"};
  std::vector<std::string> leg = {"UPPER_LEG", "KNEE", "LOWER_LEG", "ANKLE",
                                  "FOOT"};
  std::vector<std::string> body = {"HEAD",      "FACE",      "EAR", "EYE",
                                   "NOSE",      "EYE",       "EAR", "MOUTH",
                                   "UPPER_LIP", "LOWER_LIP", "NECK"};
  body.insert(body.end(), arm.begin(), arm.end());
  body.insert(body.end(), arm.begin(), arm.end());
  for (const char* s : {"BACK", "CHEST", "WAIST", "PELVIS"}) body.push_back(s);
  body.insert(body.end(), leg.begin(), leg.end());
  body.insert(body.end(), leg.begin(), leg.end());
  // 11 parts of the head and neck, two arms of 11, 4 of the trunk and two legs of 5 make 47. This
  // checks the expected list itself; the comparison below then also demands the same order.
  ASSERT_EQ(47u, body.size());
  EXPECT_EQ(body, t.Any[AnyKey::Body]);

  EXPECT_EQ(10 * kSecond, t.Int[IntKey::HealthAfter]);
  EXPECT_EQ(2, t.Int[IntKey::HealthRestore]);
  EXPECT_EQ(30, t.Int[IntKey::HealthCurrent]);
  EXPECT_EQ(30, t.Int[IntKey::HealthMaximum]);
  // Creation stamps the character anew, so the time the fixture set for the login must have been
  // replaced by a later one.
  EXPECT_GT(t.Int[IntKey::Created], 1622570645 * kSecond);
  EXPECT_EQ(kStatus, t.As[AsKey::StatusSeq]);
  EXPECT_EQ("0123456789abcdef0123456789abcdef", t.As[AsKey::Account]);
  EXPECT_EQ("salt", t.As[AsKey::Salt]);
  EXPECT_EQ("digest", t.As[AsKey::Password]);
}

TEST_F(PlayerTest, OlderHealthFieldsAreBroughtUpToDate) {
  struct Case {
    std::string name, health;
    int64_t after, maximum, restore, current;
  };
  // The first case expects every default. The third uses FREQUENCY and REGENERATES, which must
  // arrive as the after and restore values, and has no CURRENT, so current health is expected to
  // equal the maximum of 50.
  const std::vector<Case> cases = {
      {"no health field", "", 10 * kSecond, 30, 2, 30},
      {"current field",
       "    Health: AFTER→5S CURRENT→12 MAXIMUM→40 RESTORE→3\n", 5 * kSecond,
       40, 3, 12},
      {"old names", "    Health: FREQUENCY→7S MAXIMUM→50 REGENERATES→4\n",
       7 * kSecond, 50, 4, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // False for the first case, whose object is still as SetUp left it; true afterwards, when the
    // player of the case before is still there. The lock ends with this block because
    // AssemblePlayer takes BWL itself.
    if (c_.Thing->HasFlag(IsKey::Player)) {
      // Each case starts again from a blank front-end object.
      std::lock_guard world(core::BWL);
      c_.Thing->Free();
      c_.Thing = core::NewThing();
      c_.uid = c_.Thing->UID();
    }
    // health is either empty or a whole line with its own newline, so in both cases a blank line
    // follows the fields and sets off the description.
    Assemble("       Ref: #UID-7\n      Name: Ann\n" + c.health +
             "\nAn adventurer.\n%%\n");
    EXPECT_EQ(c.after, c_.Thing->Int[IntKey::HealthAfter]);
    EXPECT_EQ(c.maximum, c_.Thing->Int[IntKey::HealthMaximum]);
    EXPECT_EQ(c.restore, c_.Thing->Int[IntKey::HealthRestore]);
    EXPECT_EQ(c.current, c_.Thing->Int[IntKey::HealthCurrent]);
    EXPECT_EQ("Ann", c_.Thing->As[AsKey::Name]);
  }
}

TEST_F(PlayerTest,
       AssemblyLinksContentsWithFreshUIDsAndTheConnectionsIdentity) {
  // A copy, to show that the player answers to the connection's UID and not to the #UID-7 of its
  // record.
  const std::string clientUID = c_.uid;
  // Set on the login's object and absent from the records, so finding it on the player shows that
  // it was carried over.
  c_.Thing->Any.Set(AnyKey::Permissions, {"ADMIN"});
  Assemble(
      "       Ref: #UID-7\n"
      "      Name: Ann\n"
      "     Alias: PLAYER ANN\n"
      " Inventory: #UID-20 #UID-21 !#UID-23\n"
      "%%\n"
      "       Ref: #UID-20\n"
      "      Name: a bag\n"
      "     Alias: BAG\n"
      " Inventory: #UID-22 #UID-99\n"
      "%%\n"
      "       Ref: #UID-21\n"
      "      Name: a sword\n"
      "     Alias: SWORD\n"
      "%%\n"
      "       Ref: #UID-22\n"
      "      Name: an apple\n"
      "     Alias: APPLE\n"
      "%%\n"
      "       Ref: #UID-23\n"
      "      Name: a coin\n"
      "     Alias: COIN\n"
      "%%\n");
  core::Thing& p = *c_.Thing;
  EXPECT_EQ(clientUID, p.UID());
  EXPECT_EQ(clientUID, p.As[AsKey::Ref]);
  const auto& alias = p.Any[AnyKey::Alias];
  EXPECT_NE(alias.end(), std::find(alias.begin(), alias.end(), clientUID));
  EXPECT_EQ(alias.end(), std::find(alias.begin(), alias.end(), "#UID-7"));
  EXPECT_TRUE(p.HasFlag(IsKey::Player));
  EXPECT_FALSE(p.HasFlag(IsKey::NPC));
  EXPECT_EQ((std::vector<std::string>{"ADMIN"}), p.Any[AnyKey::Permissions]);
  EXPECT_EQ(1622570645 * kSecond, p.Int[IntKey::Created]);
  EXPECT_EQ("0123456789abcdef0123456789abcdef", p.As[AsKey::Account]);
  EXPECT_EQ(kStatus, p.As[AsKey::StatusSeq]);

  ASSERT_EQ(2u, p.In.size());
  ASSERT_EQ(1u, p.Out.size());
  auto bag = Carried("a bag");
  auto sword = Carried("a sword");
  ASSERT_TRUE(bag && sword);
  for (const auto& t : {bag, sword}) {
    // A carried thing's Ref differs from its fresh UID, while the player's own Ref was checked
    // above to be the same as its UID.
    EXPECT_NE(t->As[AsKey::Ref], t->UID()) << t->As[AsKey::Name];
    EXPECT_EQ(c_.Thing, t->Ref[RefKey::Where]);
    EXPECT_EQ("MY", t->As[AsKey::DynamicQualifier]);
    EXPECT_FALSE(t->Ref.Has(RefKey::Origin));
  }
  ASSERT_EQ(1u, bag->In.size());
  const core::ThingPtr& apple = bag->In.begin()->second;
  EXPECT_EQ("an apple", apple->As[AsKey::Name]);
  // The qualifier MY goes to what the player carries directly; the apple lies inside the bag and
  // has none.
  EXPECT_EQ("", apple->As[AsKey::DynamicQualifier]);
  EXPECT_FALSE(apple->Ref.Has(RefKey::Origin));
  EXPECT_EQ("a coin", p.Out.begin()->second->As[AsKey::Name]);

  // The missing unique item is reported once and leaves the bag without it.
  const std::string warning =
      "load warning, ref not found for inventory: #UID-99";
  auto first = log_.find(warning);
  EXPECT_NE(std::string::npos, first) << log_;
  // Searching from one past the first match finds a second copy, if there is one.
  EXPECT_EQ(std::string::npos, log_.find(warning, first + 1)) << log_;
}

TEST_F(PlayerTest, BagsListedInsideThemselvesAreRefusedNotCopiedForever) {
  // The red bag lists the blue one, which lists the red one again: that inner entry must be
  // refused, leaving the blue bag empty. The sack lists itself, the shortest such loop, and must
  // end up empty too.
  Assemble(
      "       Ref: #UID-7\n"
      "      Name: Ann\n"
      "     Alias: PLAYER ANN\n"
      " Inventory: #UID-20 #UID-22\n"
      "%%\n"
      "       Ref: #UID-20\n"
      "      Name: a red bag\n"
      "     Alias: BAG\n"
      " Inventory: #UID-21\n"
      "%%\n"
      "       Ref: #UID-21\n"
      "      Name: a blue bag\n"
      "     Alias: BAG\n"
      " Inventory: #UID-20\n"
      "%%\n"
      "       Ref: #UID-22\n"
      "      Name: a sack\n"
      "     Alias: SACK\n"
      " Inventory: #UID-22\n"
      "%%\n");
  auto red = Carried("a red bag");
  auto sack = Carried("a sack");
  ASSERT_TRUE(red && sack);
  EXPECT_TRUE(sack->In.empty());
  ASSERT_EQ(1u, red->In.size());
  EXPECT_TRUE(red->In.begin()->second->In.empty());
  EXPECT_NE(std::string::npos,
            log_.find("load warning, ref would contain itself: #UID-20"))
      << log_;
  EXPECT_NE(std::string::npos,
            log_.find("load warning, ref would contain itself: #UID-22"))
      << log_;
}

TEST_F(PlayerTest, FileNestedAHundredThousandDeepKeepsItsUpperLevels) {
  constexpr int kLevels = 100000;
  std::string file =
      "       Ref: #UID-7\n"
      "      Name: Ann\n"
      "     Alias: PLAYER ANN\n"
      " Inventory: B1\n"
      "%%\n";
  // Each bag lists the next and the last one lists nothing, so the records form one chain, B1 to
  // B100000, below the player.
  for (int i = 1; i <= kLevels; ++i) {
    file += "Ref: B" + std::to_string(i) + "\nName: a bag\n";
    if (i < kLevels) file += "Inventory: B" + std::to_string(i + 1) + "\n";
    file += "%%\n";
  }
  Assemble(file);
  // The player counts as the first level. With a limit of N the levels are the player and B1 to
  // B(N-1), which makes bag BN the first one refused and the one the warning names.
  int levels = 0;
  for (const core::Thing* t = c_.Thing.get(); t != nullptr;
       t = t->In.empty() ? nullptr : t->In.begin()->second.get()) {
    ++levels;
  }
  EXPECT_EQ(core::kMaxNesting, levels);
  EXPECT_NE(std::string::npos,
            log_.find("load warning, ref nested more than " +
                      std::to_string(core::kMaxNesting) + " deep: B" +
                      std::to_string(core::kMaxNesting)))
      << log_.substr(0, 2000);
}

TEST(ClearOrigins, ClearsTheWholeTree) {
  std::lock_guard world(core::BWL);
  auto box = core::NewThing(), a = core::NewThing(), b = core::NewThing();
  // One link goes through In and the next through Out, so both collections and the descent below
  // the first level are covered.
  core::Add(box->In, a);
  core::Add(a->Out, b);
  for (const auto& t : {box, a, b}) t->Ref.Set(RefKey::Origin, box);
  clearOrigins(box);
  for (const auto& t : {box, a, b}) EXPECT_FALSE(t->Ref.Has(RefKey::Origin));
  box->Free();
}

}  // namespace
}  // namespace tarnvel::core
