/*
 * Tests Load and Config by running them on small fixture directories, on zones written to a
 * temporary directory, and on the bundled world. A test usually constructs a LoadedWorld and then
 * inspects the log lines it offers, or walks the global core::World and core::WorldStart through
 * the In, Out and Ref links of their things. The Bundled tests also read zone files with the
 * record codec alone, so that what the text asks for can be compared with what was built. World
 * and WorldStart are shared by all tests and must be empty before each Load, so two loaded worlds
 * must not be alive at once.
 */
#include "world/world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/path.h"
#include "core/bounds.h"
#include "core/bwl.h"
#include "core/nesting.h"
#include "core/thing.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "support/temp_dir.h"
#include "world/test_load.h"

namespace tarnvel::world {
namespace {

using core::AnyKey;
using core::AsKey;
using core::IntKey;
using core::IsKey;
using core::RefKey;
using core::ThingPtr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The things in holder's collection whose name is name.
std::vector<ThingPtr> Named(const core::Things& things, std::string_view name) {
  // The match is on the whole name, article included, so "key" does not find "a key". Nothing
  // found gives an empty vector, which is why callers assert the size before they index the
  // result.
  std::vector<ThingPtr> found;
  for (const auto& [uid, t] : things) {
    if (t->As[AsKey::Name] == name) found.push_back(t);
  }
  return found;
}

// Every thing reachable from the locations of World, each once.
std::vector<ThingPtr> Everything() {
  std::vector<ThingPtr> all;
  // Keyed by address, because a door stands in the In of two locations. Without this set it would
  // be returned twice, and the comparison with core::ThingCount would fail.
  std::set<const core::Thing*> seen;
  // A std::function rather than a plain lambda, since the walk has to call itself. It follows In
  // and Out but no Ref, so a location is found through World and not through another location's
  // exit.
  std::function<void(const ThingPtr&)> walk = [&](const ThingPtr& t) {
    if (!seen.insert(t.get()).second) return;
    all.push_back(t);
    for (const auto& [uid, x] : t->In) walk(x);
    for (const auto& [uid, x] : t->Out) walk(x);
  };
  for (const auto& [uid, location] : core::World) walk(location);
  return all;
}

TEST(Load, LogsEveryStepInOrder) {
  LoadedWorld w(kBasic);
  const std::string zones = kBasic + "/zones/";
  // ElementsAre compares the whole log, so an extra line or a changed order fails too. The
  // prefixes a_ to g_ fix the load order, and a_broken.trj is a directory, which is what makes
  // reading it fail. The final total of 4 locations is two from zone A and two from FOREST.
  EXPECT_THAT(
      w.Lines(),
      ElementsAre(
          "Loading zones from: " + zones + "*.trj",
          zones + "a_broken.trj: Load error: read " + zones +
              "a_broken.trj: Is a directory",
          zones +
              "b_noheader.trj: load warning, zone header not found, "
              "skipping: " +
              zones + "b_noheader.trj",
          "Loading c_town.trj: Town A (A)", "  Pre-processing",
          "  Loading temporary store", "  Linking temporary store inventories",
          zones + "c_town.trj: record L2: load warning, ref not found for "
                  "inventory: NOTHERE",
          "  Linking temporary store locations",
          zones + "c_town.trj: record STRAY: load warning, ref not found for "
                  "location: NOWHERE",
          "  Copying to world", "  Closing down temporary store: 10 entries",
          "Loaded c_town.trj: Town A (A)",
          "Loading d_forest.trj: The Forest (FOREST)", "  Pre-processing",
          "  Loading temporary store", "  Linking temporary store inventories",
          "  Linking temporary store locations", "  Copying to world",
          "  Closing down temporary store: 2 entries",
          "Loaded d_forest.trj: The Forest (FOREST)",
          "Disabled e_disabled.trj: Disabled Zone (C)",
          "Disabled f_nodisabled.trj: No Flag (D)",
          zones +
              "g_empty.trj: load warning, zone header not found, "
              "skipping: " +
              zones + "g_empty.trj",
          "Resolving exit refs to UIDs", "Final item setup",
          "Total world locations: 4, starting locations: 2",
          "Genesis complete"));
}

TEST(Load, WarningsNameTheirFileAndRecord) {
  const std::string dir = std::string(TESTDATA_DIR) + "/check/";
  // Only the difference from this starting count is checked at the end, so warnings logged by
  // earlier tests do not matter.
  const int64_t before = log::Warnings();
  {
    // Each load sits in its own block, so the first LoadedWorld is destroyed before the second
    // Load, which requires an empty World.
    LoadedWorld w(LoadedWorld::Zones{dir + "value.trj"},
                  [] { EXPECT_TRUE(Load()); });
    EXPECT_THAT(w.Lines(), ::testing::Contains(
                               dir + "value.trj: record BALL: Duration field "
                                     "has invalid value \"BANANA\", using "
                                     "default: 0s"));
  }
  {
    LoadedWorld w(LoadedWorld::Zones{dir + "at_ref_in_name.trj"},
                  [] { EXPECT_TRUE(Load()); });
    EXPECT_THAT(w.Lines(),
                ::testing::Contains("    " + dir +
                                    "at_ref_in_name.trj: record SIGN: @ref "
                                    "record not found, field: NAME, @ref: "
                                    "@REF"));
  }
  // Exactly one warning for each of the two files: a second message about the same fault would
  // make the difference 3.
  EXPECT_EQ(2, log::Warnings() - before);
}

TEST(Load, WorldHoldsOnlyTheLocationsOfEnabledZones) {
  LoadedWorld w(kBasic);
  std::set<std::string> refs;
  for (const auto& [uid, t] : core::World) {
    EXPECT_EQ(uid, t->UID());
    EXPECT_TRUE(t->HasFlag(IsKey::Location)) << t->As[AsKey::Ref];
    // Zone is a field of the header record, so finding it on a location would mean that a header
    // had been copied into World.
    EXPECT_FALSE(t->As.Has(AsKey::Zone)) << t->As[AsKey::Ref];
    refs.insert(t->As[AsKey::Ref]);
  }
  EXPECT_EQ(refs,
            (std::set<std::string>{"A:L1", "A:L2", "FOREST:L1", "FOREST:L2"}));
  std::set<std::string> starts;
  for (const auto& t : core::WorldStart) starts.insert(t->As[AsKey::Ref]);
  // A subset of the four locations above: the L2 of each zone is in World but is no starting
  // point.
  EXPECT_EQ(starts, (std::set<std::string>{"A:L1", "FOREST:L1"}));
}

TEST(Load, ExitsAndZoneLinksResolveWhicheverZoneLoadsFirst) {
  LoadedWorld w(kBasic);
  ThingPtr a1 = w.Location("A:L1"), a2 = w.Location("A:L2");
  ThingPtr f1 = w.Location("FOREST:L1"), f2 = w.Location("FOREST:L2");
  // A missing location would be a null pointer, and the checks below dereference all four, so the
  // test has to stop here.
  ASSERT_TRUE(a1 && a2 && f1 && f2);
  EXPECT_EQ(a1->Ref[RefKey::East], a2);
  EXPECT_EQ(a2->Ref[RefKey::West], a1);
  EXPECT_EQ(a1->Ref[RefKey::North], f1);  // to a zone loaded later
  EXPECT_EQ(f1->Ref[RefKey::East], a1);   // to a zone loaded earlier
  EXPECT_EQ(f1->Ref[RefKey::South], f2);
  EXPECT_EQ(f2->Ref[RefKey::North], f1);
  // Targets that name no location leave no exit and no load-time entry.
  EXPECT_EQ(a1->Ref[RefKey::West], nullptr);
  EXPECT_EQ(f1->Ref[RefKey::West], nullptr);
  for (const auto& [uid, t] : core::World) {
    // Checks every direction of every location, not just the two lost exits above, since resolved
    // exits must drop their textual entry as well.
    for (core::RefKey d : core::Directions) {
      EXPECT_FALSE(t->As.Has(core::DirRefToAs.at(d))) << t->As[AsKey::Ref];
    }
  }
}

TEST(Load, InventoryGoesInOrOutAndContentsAreLinked) {
  LoadedWorld w(kBasic);
  ThingPtr a1 = w.Location("A:L1");
  ASSERT_TRUE(a1);
  ASSERT_EQ(Named(a1->In, "a key").size(), 1u);
  EXPECT_TRUE(Named(a1->In, "a coin").empty());
  ASSERT_EQ(Named(a1->Out, "a coin").size(), 1u);
  // Being out of play does not detach a thing: the coin is in Out rather than In, yet its Where
  // still names the location.
  EXPECT_EQ(Named(a1->Out, "a coin")[0]->Ref[RefKey::Where], a1);

  auto chests = Named(a1->In, "a chest");
  ASSERT_EQ(chests.size(), 1u);
  EXPECT_TRUE(chests[0]->HasFlag(IsKey::Container));
  // Second level of containment: the gem's Where must be the chest that holds it directly, not the
  // location around the chest.
  auto gems = Named(chests[0]->In, "a gem");
  ASSERT_EQ(gems.size(), 1u);
  EXPECT_EQ(gems[0]->Ref[RefKey::Where], chests[0]);
  EXPECT_EQ(Named(a1->In, "a key")[0]->Ref[RefKey::Where], a1);
}

TEST(Load, ThingInTwoLocationsBecomesTwoThings) {
  LoadedWorld w(kBasic);
  auto in1 = Named(w.Location("A:L1")->In, "a ball");
  auto in2 = Named(w.Location("A:L2")->In, "a ball");
  ASSERT_EQ(in1.size(), 1u);
  ASSERT_EQ(in2.size(), 1u);
  // Two records of things would not be enough if they shared an identity, so both the pointers and
  // the UIDs must differ. Each ball's Where then names its own location.
  EXPECT_NE(in1[0], in2[0]);
  EXPECT_NE(in1[0]->UID(), in2[0]->UID());
  EXPECT_EQ(in1[0]->Ref[RefKey::Where], w.Location("A:L1"));
  EXPECT_EQ(in2[0]->Ref[RefKey::Where], w.Location("A:L2"));
}

TEST(Load, DoorIsListedOnBothSides) {
  LoadedWorld w(kBasic);
  auto home = Named(w.Location("A:L1")->In, "a door");
  auto other = Named(w.Location("A:L2")->In, "a door");
  ASSERT_EQ(home.size(), 1u);
  ASSERT_EQ(other.size(), 1u);
  // The opposite of the ball above: one thing listed in two locations, hence the same pointer on
  // both sides. Where can name only one holder, and it stays with the location the door was placed
  // in.
  EXPECT_EQ(home[0], other[0]);
  EXPECT_EQ(home[0]->Ref[RefKey::Where], w.Location("A:L1"));
}

TEST(Load, ReferencesAreExpandedBeforeThingsAreMade) {
  LoadedWorld w(kBasic);
  // If things were made from the raw records, this description would still hold the unexpanded
  // reference instead of the other record's text.
  EXPECT_EQ(w.Location("A:L2")->As[AsKey::Description],
            "The first room. It is the second.");
}

TEST(Load, TemporaryThingsAndUnplacedRecordsAreFreed) {
  LoadedWorld w(kBasic);
  // The left side is the number of live things above the baseline, the right side the number that
  // can be reached from World. A temporary thing kept alive after the load raises only the left
  // side, so the two differ.
  EXPECT_EQ(core::ThingCount() - w.Baseline(),
            static_cast<int64_t>(Everything().size()));
  for (const auto& t : Everything()) {
    EXPECT_NE(t->As[AsKey::Name], "an orphan");
    EXPECT_NE(t->As[AsKey::Name], "a stray");
  }
}

// The levels of the tree below t, t counted as the first.
int Levels(const ThingPtr& t) {
  int most = 0;
  // An explicit stack instead of recursion, so that a deeply nested tree does not use up the call
  // stack. Only In is followed. A thing with nothing inside gives 1, a room holding one bag gives
  // 2.
  std::vector<std::pair<core::Thing*, int>> work = {{t.get(), 1}};
  while (!work.empty()) {
    // The pair is copied out, not bound by reference, because pop_back destroys the element on the
    // next line.
    auto [x, depth] = work.back();
    work.pop_back();
    most = std::max(most, depth);
    for (const auto& [uid, inner] : x->In)
      work.push_back({inner.get(), depth + 1});
  }
  return most;
}

// A data directory whose one zone holds a room with a bag in a bag ...
// levels deep.
class DeepZone {
 public:
  explicit DeepZone(int levels) {
    // Must come before the stream is opened, since std::ofstream does not create missing
    // directories.
    std::filesystem::create_directories(dir_.File("zones"));
    // A local stream, so the file is flushed and closed when the constructor returns and is
    // complete by the time a test loads it.
    std::ofstream zone(dir_.File("zones/deep.trj"));
    zone << "Ref: DEEP\nZone: Deep\nDisabled: false\n%%\n"
         << "Ref: ROOM\nName: Room\nStart:\nExits: N→ROOM\nInventory: B1\n%%\n";
    // Writes every bag except the innermost, each naming the next one as its inventory. For levels
    // = 3 this gives B1 holding B2 and B2 holding B3; B3 follows after the loop without an
    // inventory, so no reference is left dangling.
    for (int i = 1; i < levels; ++i) {
      zone << "Ref: B" << i << "\nName: a bag\nInventory: B" << i + 1
           << "\n%%\n";
    }
    zone << "Ref: B" << levels << "\nName: a bag\n%%\n";
  }
  const std::string& Dir() const { return dir_.Path(); }

 private:
  // Initialised before the constructor body runs, which already needs the directory. The DeepZone
  // object has to stay alive for as long as its files are wanted.
  test::TempDir dir_{"deep_zone"};
};

TEST(Load, ZoneNestedAHundredThousandDeepKeepsItsUpperLevels) {
  DeepZone zone(100000);
  LoadedWorld w(zone.Dir());
  ThingPtr room = w.Location("DEEP:ROOM");
  ASSERT_TRUE(room) << ::testing::PrintToString(w.Lines());
  // The room counts as level 1, so bag Bn sits on level n + 1. If the limit were 5, B4 would be on
  // level 5 and kept, and B5 would be refused while the record of B4 is linked. That is why the
  // expected warning names record kMaxNesting - 1 and reference kMaxNesting.
  EXPECT_EQ(core::kMaxNesting, Levels(room));
  const std::string cut = zone.Dir() + "/zones/deep.trj: record B" +
                          std::to_string(core::kMaxNesting - 1) +
                          ": load warning, ref nested more than " +
                          std::to_string(core::kMaxNesting) + " deep: B" +
                          std::to_string(core::kMaxNesting);
  EXPECT_THAT(w.Lines(), ::testing::Contains(cut));
  // Going too deep costs only the contents below the limit; the load itself must still run to its
  // end.
  EXPECT_THAT(w.Lines(), ::testing::Contains("Genesis complete"));
}

TEST(Load, LinkThatWouldMakeAThingContainItselfIsRefused) {
  LoadedWorld w(std::string(TESTDATA_DIR) + "/loops");
  const std::string file =
      std::string(TESTDATA_DIR) + "/loops/zones/loops.trj: ";
  // Two kinds of loop: BOX names itself directly, while POUCH names BAG, which already holds the
  // pouch. Other log lines may be present, since only these two must be found.
  EXPECT_THAT(w.Lines(),
              ::testing::IsSupersetOf(
                  {file + "record BOX: load warning, ref would contain "
                          "itself: BOX",
                   file + "record POUCH: load warning, ref would contain "
                          "itself: BAG"}));
  ThingPtr room = w.Location("LOOPS:ROOM");
  ASSERT_TRUE(room);
  // An exit back to its own room is fine. The ban on loops concerns containment, and an exit is
  // only a reference.
  EXPECT_EQ(room->Ref[RefKey::North], room);
  auto boxes = Named(room->In, "a box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Named(boxes[0]->In, "a box").empty());
  auto bags = Named(boxes[0]->In, "a bag");
  ASSERT_EQ(bags.size(), 1u);
  auto pouches = Named(bags[0]->In, "a pouch");
  ASSERT_EQ(pouches.size(), 1u);
  // The chain box, bag, pouch survives intact, and only the link that would have closed the circle
  // is dropped.
  EXPECT_TRUE(pouches[0]->In.empty());
  // "Location: !ROOM" puts the pebble out of play in the room.
  EXPECT_EQ(Named(room->Out, "a pebble").size(), 1u);
  EXPECT_TRUE(Named(room->In, "a pebble").empty());
}

TEST(Load, NumbersOutOfRangeAreClampedAndNamedWithTheirZoneFile) {
  LoadedWorld w(std::string(TESTDATA_DIR) + "/extremes");
  const std::string at = std::string(TESTDATA_DIR) +
                         "/extremes/zones/extremes.trj: record TROLL: load "
                         "warning, ";
  EXPECT_THAT(w.Lines(),
              ::testing::IsSupersetOf(
                  {at + "field BODY HAND: 9223372036854775807 is out of range "
                        "0 to 100, using 100",
                   at + "field ACTION AFTER: -2562047h is out of range "
                        "0s to 8760h, using 0s",
                   at + "field ACTION JITTER: 2562047h is out of range "
                        "0s to 8760h, using 8760h",
                   at + "field HEALTH MAXIMUM: 99999999999 is out of range 0 "
                        "to 1000000, using 1000000",
                   at + "field HEALTH RESTORE: 9223372036854775807 is out of "
                        "range 0 to 1000000, using 1000000"}));
  // The five warnings above are all different and all about the troll, so a count of exactly five
  // proves that no other field, the rat's included, was reported as out of range.
  EXPECT_EQ(5, std::count_if(w.Lines().begin(), w.Lines().end(),
                             [](const std::string& line) {
                               return line.find("out of range") !=
                                      std::string::npos;
                             }));

  ThingPtr room = w.Location("EXTREMES:ROOM");
  ASSERT_TRUE(room);
  auto trolls = Named(room->In, "a troll");
  ASSERT_EQ(1u, trolls.size());
  const ThingPtr& troll = trolls[0];
  // The hand count was cut to 100, and Body holds one entry for each hand, so the clamped number
  // shows up as the size of the list.
  EXPECT_EQ(100u, troll->Any[AnyKey::Body].size());
  EXPECT_EQ(0, troll->Int[IntKey::ActionAfter]);
  EXPECT_EQ(core::kEventTime.most, troll->Int[IntKey::ActionJitter]);
  // A value within its range is left as it is, even though the other two health numbers of the
  // same record were clamped.
  EXPECT_EQ(10, troll->Int[IntKey::HealthCurrent]);
  EXPECT_EQ(core::kHitPoints.most, troll->Int[IntKey::HealthMaximum]);
  EXPECT_EQ(core::kHitPoints.most, troll->Int[IntKey::HealthRestore]);
  // Hurt, so its healing started with the world.
  EXPECT_TRUE(troll->Event.contains(core::EventKey::Health));

  auto rats = Named(room->In, "a rat");
  ASSERT_EQ(1u, rats.size());
  // The rat covers the edge of the ranges: its values equal the upper limits and raise no warning,
  // so the limits themselves are allowed.
  EXPECT_EQ(4u, rats[0]->Any[AnyKey::Body].size());
  EXPECT_EQ(core::kEventTime.most, rats[0]->Int[IntKey::ActionAfter]);
  EXPECT_EQ(core::kHitPoints.most, rats[0]->Int[IntKey::HealthMaximum]);
}

TEST(Load, NoZoneFileIsAnErrorAndLoadsNothing) {
  config::Config c;
  c.Server.DataPath = std::string(TESTDATA_DIR) + "/none";
  // Has to run before Load, which takes its file pattern from cfg.
  Config(c);
  // Load requires the caller to hold BWL. This test calls it directly, so it takes the lock
  // itself.
  std::lock_guard lock(core::BWL);
  auto loaded = Load();
  // Stops the test if the load succeeded, because calling error() on an expected that holds a
  // value is undefined.
  ASSERT_FALSE(loaded);
  EXPECT_EQ("Cannot load any zone files. Server not started.",
            loaded.error().ToString());
  EXPECT_TRUE(core::World.empty());
  EXPECT_TRUE(core::WorldStart.empty());
}

TEST(Config, ZonePathIsBelowTheDataDirectory) {
  config::Config c;
  c.Server.DataPath = "../data";
  Config(c);
  // The relative directory is kept as written and not made absolute.
  EXPECT_EQ(cfg.zonePath, "../data/zones/*.trj");
}

// The bundled world, read back through the same codecs, for checks on what
// the files say rather than on what was built from them.
std::vector<recordjar::Jar> BundledJars() {
  std::vector<recordjar::Jar> jars;
  // A fixed list: a new bundled zone must be added here. Otherwise EveryExitResolves fails on the
  // number of locations, since Load picks up every file that matches its pattern.
  for (const char* name : {"town.trj", "wood.trj", "mine.trj"}) {
    auto text = config::ReadFile(kBundled + "/zones/" + name);
    // EXPECT and a skip rather than ASSERT, because ASSERT returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_TRUE(text.has_value()) << name;
    if (!text) continue;
    std::istringstream in(*text);
    jars.push_back(recordjar::Read(in, "DESCRIPTION"));
  }
  return jars;
}

TEST(Bundled, LoadsWithoutAWarning) {
  LoadedWorld w(kBundled);
  int zones = 0;
  for (const std::string& line : w.Lines()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("warning"))) << line;
    EXPECT_THAT(line, ::testing::Not(HasSubstr("error"))) << line;
    EXPECT_THAT(line, ::testing::Not(HasSubstr("invalid"))) << line;
    EXPECT_THAT(line, ::testing::Not(HasSubstr("@ref"))) << line;
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Disabled"))) << line;
    // The trailing space and the past tense matter: "Loading " opens a zone, and only "Loaded "
    // shows that it was finished.
    if (line.starts_with("Loaded ")) ++zones;
  }
  // Lower bounds, so the world can grow without a change here, while an almost empty world still
  // fails.
  EXPECT_GE(zones, 3);
  EXPECT_GE(core::World.size(), 40u);
  EXPECT_EQ(w.Lines().back(), "Genesis complete");
}

// A value line folded so that it starts with "word:" reads back as a field
// of that name, which the loader then ignores without a word: every field of
// the bundled zones must be one that something reads.
TEST(Bundled, EveryFieldIsOneTheLoaderReads) {
  // When the loader learns a new field, its name must be added here before a bundled zone can use
  // it.
  const std::set<std::string, std::less<>> known = {
      // zone header and loader
      "ZONE", "AUTHOR", "DISABLED", "ZONELINKS", "LOCATION", "INVENTORY", "INV",
      "REF",
      // thing records
      "NAME", "DESCRIPTION", "GENDER", "WRITING", "ONACTION", "ONCLEANUP",
      "ONRESET", "ALIAS", "ALIASES", "BODY", "HOLDABLE", "WEARABLE",
      "WIELDABLE", "HOLDING", "WEARING", "WIELDING", "EXITS", "EXIT",
      "NARRATIVE", "START", "VETO", "VETOES", "BARRIER", "DOOR", "ACTION",
      "CLEANUP", "RESET", "HEALTH"};
  for (const recordjar::Jar& jar : BundledJars()) {
    for (const recordjar::Record& r : jar) {
      for (const auto& [name, value] : r) {
        EXPECT_TRUE(known.contains(name))
            << "field " << name << " in zone " << jar[0].at("ZONE")
            << ", record " << (r.contains("REF") ? r.at("REF") : "(header)");
      }
    }
  }
}

TEST(Bundled, HeadersAreEnabledAndZonesLinked) {
  for (const recordjar::Jar& jar : BundledJars()) {
    // The checks below read jar[0] and start iterating at begin() + 1, both of which need at least
    // the header record.
    ASSERT_FALSE(jar.empty());
    EXPECT_EQ(jar[0].at("DISABLED"), "false") << jar[0].at("ZONE");
    bool linked = std::any_of(jar.begin() + 1, jar.end(), [](const auto& r) {
      return r.contains("ZONELINKS");
    });
    EXPECT_TRUE(linked) << jar[0].at("ZONE") << " has no zone link";
  }
}

TEST(Bundled, EveryExitResolves) {
  // Count the exits each location's record asks for, then compare with the
  // exits its copy in World ended up with.
  std::map<std::string, size_t> wanted;
  for (const recordjar::Jar& jar : BundledJars()) {
    std::string zone = decode::String(jar[0].at("REF"));
    for (size_t i = 1; i < jar.size(); ++i) {
      const auto& r = jar[i];
      // In these zones a record with EXITS is taken to be a location; the size check against World
      // further down confirms that this finds them all.
      if (!r.contains("EXITS")) continue;
      // A set, because a thing has one exit for each direction. A direction given twice, or in
      // both EXITS and ZONELINKS, must count once to match what World can hold.
      std::set<core::RefKey> dirs;
      for (const char* f : {"EXITS", "ZONELINKS"}) {
        if (!r.contains(f)) continue;
        for (const auto& [dir, target] : decode::PairList(r.at(f))) {
          ASSERT_TRUE(core::NameToDir.contains(dir)) << dir;
          EXPECT_FALSE(target.empty());
          dirs.insert(core::NameToDir.at(dir));
        }
      }
      // The key has the form of a full reference, such as "TOWN:SQUARE", which is what Location
      // looks up below.
      wanted[zone + ":" + decode::Keyword(r.at("REF"))] = dirs.size();
    }
  }
  LoadedWorld w(kBundled);
  ASSERT_EQ(wanted.size(), core::World.size());
  for (const auto& [ref, count] : wanted) {
    ThingPtr l = w.Location(ref);
    ASSERT_TRUE(l) << ref;
    size_t have = 0;
    // Load says nothing in the log about an exit it cannot resolve, so a misspelt target shows
    // only as a count that is too low here.
    for (core::RefKey d : core::Directions) {
      if (l->Ref.Has(d)) ++have;
    }
    EXPECT_EQ(have, count) << ref << " lost an exit";
  }
}

TEST(Bundled, EveryLocationIsReachableFromAStart) {
  LoadedWorld w(kBundled);
  std::set<const core::Thing*> seen;
  // All starting locations seed the search together, so a location passes if it can be reached
  // from at least one of them. Whether a way leads back is not checked.
  std::deque<ThingPtr> frontier(core::WorldStart.begin(),
                                core::WorldStart.end());
  while (!frontier.empty()) {
    ThingPtr l = frontier.front();
    frontier.pop_front();
    // A location is marked when it is taken out, not when it is queued, so it can be queued
    // several times but is expanded once. This also ends the search where exits form circles.
    if (!seen.insert(l.get()).second) continue;
    for (core::RefKey d : core::Directions) {
      if (ThingPtr next = l->Ref[d]) frontier.push_back(next);
    }
  }
  for (const auto& [uid, l] : core::World) {
    EXPECT_TRUE(seen.contains(l.get()))
        << l->As[AsKey::Ref] << " cannot be reached";
  }
}

bool IsItem(const core::Thing& t) {
  // Defined by exclusion, so a door or a barrier thing that is not narrative counts as an item
  // too. Tests that mean only things to carry must filter further.
  return !t.HasFlag(IsKey::Location) && !t.HasFlag(IsKey::NPC) &&
         !t.HasFlag(IsKey::Narrative);
}

// Each mechanism of the game and a test that some thing of the world shows
// it.
TEST(Bundled, UsesEveryMechanism) {
  LoadedWorld w(kBundled);
  const std::vector<ThingPtr> all = Everything();
  auto any = [&](const std::function<bool(const core::Thing&)>& test) {
    return std::any_of(all.begin(), all.end(),
                       [&](const ThingPtr& t) { return test(*t); });
  };
  auto slots = [](const core::Thing& t, AnyKey k) {
    // Sorts a copy, so the order of slots in the zone file does not matter while repeats still
    // count: {"HAND"} and {"HAND", "HAND"} stay different, which is what separates the one-handed
    // from the two-handed weapon.
    std::vector<std::string> s = t.Any[k];
    std::sort(s.begin(), s.end());
    return s;
  };
  auto onAction = [](const core::Thing& t,
                     const std::function<bool(const std::string&)>& test) {
    // The actions of something that is not an NPC do not count, whatever their text.
    const auto& actions = t.Any[AnyKey::OnAction];
    return t.HasFlag(IsKey::NPC) &&
           std::any_of(actions.begin(), actions.end(), test);
  };
  using V = std::vector<std::string>;
  const std::vector<
      std::pair<std::string, std::function<bool(const core::Thing&)>>>
      mechanisms = {
          {"narrative scenery",
           [](const auto& t) { return t.HasFlag(IsKey::Narrative); }},
          {"readable writing",
           [](const auto& t) { return !t.As[AsKey::Writing].empty(); }},
          {"container with spawnable and unique contents",
           [](const auto& t) {
             bool spawnable = false, unique = false;
             // One container must hold both kinds at once; each content sets one of the two flags,
             // and the order does not matter.
             for (const auto& [uid, x] : t.In) {
               (x->HasFlag(IsKey::Spawnable) ? spawnable : unique) = true;
             }
             return t.HasFlag(IsKey::Container) && spawnable && unique;
           }},
          {"container with the Wait reset",
           [](const auto& t) {
             return t.HasFlag(IsKey::Container) && t.HasFlag(IsKey::Wait) &&
                    !t.In.empty() && t.Int[IntKey::ResetAfter] > 0;
           }},
          {"spawnable with an OnReset message",
           [](const auto& t) {
             return t.HasFlag(IsKey::Spawnable) &&
                    t.Int[IntKey::ResetAfter] > 0 &&
                    !t.As[AsKey::OnReset].empty();
           }},
          {"spawnable with an empty OnReset",
           [](const auto& t) {
             // Has tells a field that is present but empty from one that is absent, which an empty
             // string alone could not show.
             return t.HasFlag(IsKey::Spawnable) && t.As.Has(AsKey::OnReset) &&
                    t.As[AsKey::OnReset].empty();
           }},
          {"unique item",
           [](const auto& t) {
             return IsItem(t) && !t.HasFlag(IsKey::Spawnable) &&
                    t.Int[IntKey::ResetAfter] > 0;
           }},
          {"holdable light",
           [](const auto& t) {
             // The empty Wieldable keeps weapons held in one hand from passing as the light.
             return IsItem(t) && t.Any[AnyKey::Holdable] == V{"HAND"} &&
                    t.Any[AnyKey::Wieldable].empty() &&
                    t.Int[IntKey::ResetAfter] > 0;
           }},
          {"helmet",
           [&](const auto& t) {
             return slots(t, AnyKey::Wearable) == V{"HEAD"};
           }},
          {"cloak",
           [&](const auto& t) {
             return slots(t, AnyKey::Wearable) == V{"BACK"};
           }},
          {"ring",
           [&](const auto& t) {
             return slots(t, AnyKey::Wearable) == V{"FINGER"};
           }},
          {"one-handed weapon",
           [&](const auto& t) {
             return slots(t, AnyKey::Wieldable) == V{"HAND"};
           }},
          {"two-handed weapon",
           [&](const auto& t) {
             return slots(t, AnyKey::Wieldable) == V{"HAND", "HAND"};
           }},
          {"creature wielding at load time",
           [](const auto& t) {
             // The flag is on the wielded thing, not on the creature, so the creature is found
             // through Where, which is checked for null first.
             return t.HasFlag(IsKey::Wielding) && t.Ref[RefKey::Where] &&
                    t.Ref[RefKey::Where]->HasFlag(IsKey::NPC);
           }},
          {"door that closes itself",
           [](const auto& t) {
             // Needs both Open_ and Open unset, while the door resting open needs both set. A door
             // with only one of them satisfies neither entry.
             return !t.As[AsKey::Blocker].empty() &&
                    t.As[AsKey::TriggerType] == "BLOCKER" &&
                    !t.HasFlag(IsKey::Open_) && !t.HasFlag(IsKey::Open);
           }},
          {"door resting open",
           [](const auto& t) {
             return !t.As[AsKey::Blocker].empty() &&
                    t.As[AsKey::TriggerType] == "BLOCKER" &&
                    t.HasFlag(IsKey::Open_) && t.HasFlag(IsKey::Open);
           }},
          {"barrier thing with an allow list",
           [](const auto& t) {
             // Locations are left out, so that a barrier on a location cannot stand in for a
             // barrier thing; it has its own entry below.
             return !t.HasFlag(IsKey::Location) &&
                    !t.As[AsKey::Barrier].empty() &&
                    !t.Any[AnyKey::BarrierAllow].empty();
           }},
          {"barrier thing with a deny list",
           [](const auto& t) {
             return !t.HasFlag(IsKey::Location) &&
                    !t.As[AsKey::Barrier].empty() &&
                    !t.Any[AnyKey::BarrierDeny].empty();
           }},
          {"location barrier",
           [](const auto& t) {
             return t.HasFlag(IsKey::Location) && !t.As[AsKey::Barrier].empty();
           }},
          {"creature that walks",
           [&](const auto& t) {
             return onAction(t, [](const std::string& a) {
               // Walking has no keyword of its own: an action that is itself the name of a
               // direction is the walk.
               return core::NameToDir.contains(a);
             });
           }},
          {"creature that speaks",
           [&](const auto& t) {
             return onAction(
                 t, [](const std::string& a) { return a.starts_with("SAY "); });
           }},
          {"creature that acts",
           [&](const auto& t) {
             return onAction(t, [](const std::string& a) {
               return a.starts_with("$ACT ");
             });
           }},
          {"location where fights are vetoed",
           [](const auto& t) {
             return t.HasFlag(IsKey::Location) &&
                    !t.As[AsKey::VetoCombat].empty();
           }},
          {"item that cannot be picked up",
           [](const auto& t) {
             return IsItem(t) && !t.As[AsKey::VetoGet].empty();
           }},
          {"item that cannot be junked",
           [](const auto& t) {
             return IsItem(t) && !t.As[AsKey::VetoJunk].empty();
           }},
          {"item that cannot be dropped",
           [](const auto& t) { return !t.As[AsKey::VetoDrop].empty(); }},
          {"container refusing what is put in",
           [](const auto& t) { return !t.As[AsKey::VetoPutIn].empty(); }},
          {"droppable thing with clean-up text",
           [](const auto& t) {
             return IsItem(t) && t.Int[IntKey::CleanupAfter] > 0 &&
                    !t.As[AsKey::OnCleanup].empty();
           }},
      };
  for (const auto& [name, test] : mechanisms) {
    // EXPECT rather than ASSERT, so a single run lists every mechanism that is not shown.
    EXPECT_TRUE(any(test)) << "no thing shows: " << name;
  }
  EXPECT_GE(core::WorldStart.size(), 3u) << "several start locations";
}

TEST(Bundled, CreaturesAreWorthMeetingAndComeBack) {
  LoadedWorld w(kBundled);
  int creatures = 0;
  for (const ThingPtr& t : Everything()) {
    if (!t->HasFlag(IsKey::NPC)) continue;
    ++creatures;
    SCOPED_TRACE(t->As[AsKey::Name]);
    EXPECT_GT(t->Int[IntKey::ResetAfter], 0) << "a creature that never returns";
    EXPECT_GT(t->Int[IntKey::HealthMaximum], 0);
    EXPECT_GT(t->Int[IntKey::HealthRestore], 0);
    EXPECT_GT(t->Int[IntKey::HealthAfter], 0);
    // Creatures must start unhurt; one that starts below its maximum would begin healing as soon
    // as the world is loaded.
    EXPECT_EQ(t->Int[IntKey::HealthCurrent], t->Int[IntKey::HealthMaximum]);
    EXPECT_FALSE(t->Any[AnyKey::OnAction].empty());
    EXPECT_GT(t->Int[IntKey::ActionAfter], 0);
  }
  // Without this floor the test would pass on a world with no creatures, as the loop would check
  // nothing.
  EXPECT_GE(creatures, 8);
}

TEST(Bundled, EveryCarryableUniqueItemResets) {
  LoadedWorld w(kBundled);
  for (const ThingPtr& t : Everything()) {
    if (!IsItem(*t) || t->HasFlag(IsKey::Spawnable)) continue;
    // Something that cannot be picked up does not leave its place, and a thing with a Blocker is a
    // door, so neither needs a reset here.
    if (!t->As[AsKey::VetoGet].empty() || !t->As[AsKey::Blocker].empty()) {
      continue;
    }
    EXPECT_GT(t->Int[IntKey::ResetAfter], 0)
        << t->As[AsKey::Name] << " would never come back";
  }
}

TEST(Bundled, SharedTextUsesReferences) {
  // Before pre-processing: some descriptions and some other fields refer to
  // another record with @REF.
  RE2 ref(R"(@[\pL\d_-]+)");
  // The pattern needs at least one letter, digit, underscore or hyphen after the @, so "@REF"
  // counts and a lone @ does not.
  int descriptions = 0, others = 0;
  for (const recordjar::Jar& jar : BundledJars()) {
    for (const auto& r : jar) {
      for (const auto& [field, value] : r) {
        if (!RE2::PartialMatch(value, ref)) continue;
        // Picks one of the two counters and increments it. A value adds at most one, however many
        // references it contains.
        ++(field == "DESCRIPTION" ? descriptions : others);
      }
    }
  }
  EXPECT_GE(descriptions, 2);
  EXPECT_GE(others, 2);
}

TEST(Bundled, DescriptionsAreThere) {
  LoadedWorld w(kBundled);
  for (const ThingPtr& t : Everything()) {
    SCOPED_TRACE(t->As[AsKey::Ref]);
    EXPECT_FALSE(t->As[AsKey::Name].empty());
    // size() counts bytes, not characters, so letters outside ASCII bring a text to 40 sooner. The
    // check covers everything reachable, contents of containers and things out of play included.
    EXPECT_GE(t->As[AsKey::Description].size(), 40u);
  }
}

}  // namespace
}  // namespace tarnvel::world
