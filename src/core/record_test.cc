#include "core/record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "core/bwl.h"
#include "core/clock.h"
#include "log/log.h"
#include "recordjar/encode/encode.h"
#include "text/unicode_case.h"

namespace tarnvel::core {
namespace {

using namespace std::chrono_literals;
using recordjar::Record;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Timings in a Thing's Int map are counts of nanoseconds; the tests state seconds and multiply by
// this.
constexpr int64_t kSecond = 1'000'000'000;

// A thing read from r, as zone loading makes one (zone prefix "ZONE:" or
// none), from a file named file.
ThingPtr Load(const Record& r, std::string_view zone = "",
              std::string_view file = "") {
  ThingPtr t = NewThing();
  // The prefix has to be set before Unmarshal runs, because that call both uses it and removes it.
  // With an empty zone the key stays absent, which is the state for player files.
  if (!zone.empty()) t->As.Set(AsKey::Zone, std::string(zone));
  Unmarshal(*t, r, file);
  return t;
}

// Aliases other than the thing's own UID.
std::vector<std::string> Aliases(const Thing& t) {
  std::vector<std::string> out;
  // A Thing lists its own UID among its aliases, and a Thing read back has a different UID from
  // the one it was saved from, so the UID is left out when alias lists are compared.
  for (const std::string& a : t.Any[AnyKey::Alias])
    if (a != t.UID()) out.push_back(a);
  return out;
}

// A leading lower-case "a", "an" or "some" gives way to "the" in the definite forms. "A red ball"
// keeps its capital article as part of a proper name, and "another day" shows that only a whole
// word counts as an article. The accented name checks that upper-casing works on characters, since
// its first letter takes two bytes in UTF-8.
TEST(Unmarshal, NameForms) {
  struct Case {
    std::string name, uname, the, uthe;
  } cases[] = {
      {"some coins", "Some coins", "the coins", "The coins"},
      {"lantern", "Lantern", "lantern", "Lantern"},
      {"a red ball", "A red ball", "the red ball", "The red ball"},
      {"an apple", "An apple", "the apple", "The apple"},
      {"A red ball", "A red ball", "A red ball", "A red ball"},
      {"another day", "Another day", "another day", "Another day"},
      {"\u00e9clair", "\u00c9clair", "\u00e9clair", "\u00c9clair"},
  };
  for (const Case& c : cases) {
    // The blanks around the name must be trimmed before the article is looked for, or none of the
    // expected forms would match.
    ThingPtr t = Load({{"NAME", "  " + c.name + " "}});
    EXPECT_EQ(c.name, t->As[AsKey::Name]) << c.name;
    EXPECT_EQ(c.uname, t->As[AsKey::UName]) << c.name;
    EXPECT_EQ(c.the, t->As[AsKey::TheName]) << c.name;
    EXPECT_EQ(c.uthe, t->As[AsKey::UTheName]) << c.name;
  }
}

// Both spellings of the field feed the same two lists. Plain words become aliases, while "+red",
// "red:ball" and "+big:toy" become the qualifiers RED, RED:BALL and BIG:TOY. The malformed words
// "a:b:c", "+", ":x" and "y:" leave nothing in either list, and the repeated TOY appears once.
TEST(Unmarshal, AliasesAndQualifiers) {
  ThingPtr t = Load({{"ALIAS", "ball +red red:ball"},
                     {"ALIASES", "+big:toy toy a:b:c + :x y:"}});
  EXPECT_THAT(t->Any[AnyKey::Alias],
              UnorderedElementsAre(t->UID(), "BALL", "TOY"));
  EXPECT_THAT(t->Any[AnyKey::Qualifier],
              UnorderedElementsAre("RED", "RED:BALL", "BIG:TOY"));
}

// SPAWN is the only pair given, so there is no timing at all and the one-second default fills
// ResetAfter. WAIT stays off unless it is written.
TEST(Unmarshal, ResetSpawnAloneGetsOneSecond) {
  ThingPtr t = Load({{"RESET", "SPAWN\u2192TRUE"}});
  EXPECT_TRUE(t->HasFlag(IsKey::Spawnable));
  EXPECT_FALSE(t->HasFlag(IsKey::Wait));
  EXPECT_EQ(kSecond, t->Int[IntKey::ResetAfter]);
}

// The default of one second applies when AFTER, JITTER and DUE_IN all come to zero, as in the two
// ACTION rows with "JITTER 0S" and an empty value. A delay or a jitter alone is enough to keep
// AFTER at 0. DUE_IN and DUE-IN are the same key, and compound durations add up: 1H30M is 5400
// seconds.
TEST(Unmarshal, EventTiming) {
  struct Case {
    std::string field, value;
    // The three numbers after the event are in seconds.
    EventKey event;
    int64_t after, jitter, dueIn;
  } cases[] = {
      {"ACTION", "AFTER\u21921M JITTER\u219230S", EventKey::Action, 60, 30, 0},
      {"ACTION", "JITTER\u21920S", EventKey::Action, 1, 0, 0},
      {"ACTION", "", EventKey::Action, 1, 0, 0},
      {"CLEANUP", "DUE_IN\u21925M", EventKey::Cleanup, 0, 0, 300},
      {"CLEANUP", "DUE-IN\u21921H AFTER\u21922M", EventKey::Cleanup, 120, 0,
       3600},
      {"RESET", "AFTER\u21921H30M WAIT\u2192TRUE", EventKey::Reset, 5400, 0, 0},
      {"HEALTH", "JITTER\u21925S", EventKey::Health, 0, 5, 0},
  };
  for (const Case& c : cases) {
    ThingPtr t = Load({{c.field, c.value}});
    // EventInt turns an event and an offset into the matching Int key, so one set of checks serves
    // all four events.
    EXPECT_EQ(c.after * kSecond, t->Int[EventInt(c.event, AfterOffset)])
        << c.field << ": " << c.value;
    EXPECT_EQ(c.jitter * kSecond, t->Int[EventInt(c.event, JitterOffset)])
        << c.field << ": " << c.value;
    EXPECT_EQ(c.dueIn * kSecond, t->Int[EventInt(c.event, DueInOffset)])
        << c.field << ": " << c.value;
  }
}

// A restore amount is what turns a record with health into a creature: it gets the NPC flag, loses
// the default hand slot, and starts at MAXIMUM when CURRENT is not written.
TEST(Unmarshal, SelfHealingMakesACreatureAtFullHealth) {
  ThingPtr t =
      Load({{"HEALTH", "AFTER\u219210S MAXIMUM\u219230 RESTORE\u21922"}});
  EXPECT_EQ(30, t->Int[IntKey::HealthCurrent]);
  EXPECT_EQ(30, t->Int[IntKey::HealthMaximum]);
  EXPECT_EQ(2, t->Int[IntKey::HealthRestore]);
  EXPECT_EQ(10 * kSecond, t->Int[IntKey::HealthAfter]);
  EXPECT_TRUE(t->HasFlag(IsKey::NPC));
  EXPECT_FALSE(t->Any.Has(AnyKey::Holdable));

  // A CURRENT that is written wins over the fill to MAXIMUM, so a wounded creature stays at 5 of
  // 30.
  ThingPtr hurt =
      Load({{"HEALTH",
             "AFTER\u219210S CURRENT\u21925 MAXIMUM\u219230 RESTORE\u21922"}});
  EXPECT_EQ(5, hurt->Int[IntKey::HealthCurrent]);

  // Without a restore amount nothing heals: no creature, health as written.
  ThingPtr statue = Load({{"HEALTH", "AFTER\u219210S MAXIMUM\u219230"}});
  EXPECT_EQ(0, statue->Int[IntKey::HealthCurrent]);
  EXPECT_FALSE(statue->HasFlag(IsKey::NPC));
}

// The single HAND is a default for things that are neither narrative nor a location. A written
// HOLDABLE replaces it instead of adding to it: HAND with a count of 2 gives two entries, not
// three.
TEST(Unmarshal, OrdinaryItemsAreHoldableInOneHand) {
  EXPECT_THAT(Load({{"NAME", "a stone"}})->Any[AnyKey::Holdable],
              ElementsAre("HAND"));
  EXPECT_FALSE(
      Load({{"NAME", "a tree"}, {"NARRATIVE", ""}})->Any.Has(AnyKey::Holdable));
  EXPECT_FALSE(Load({{"EXIT", ""}})->Any.Has(AnyKey::Holdable));
  EXPECT_THAT(Load({{"HOLDABLE", "HAND\u21922"}})->Any[AnyKey::Holdable],
              ElementsAre("HAND", "HAND"));
}

// Short and long direction names are both accepted, and an unknown one such as SIDEWAYS is skipped
// without harm to its neighbours. The targets are kept as text under the keys ending in an
// underscore, prefixed and upper-cased, so "clearing" becomes FOREST:CLEARING. The prefix entry
// itself must be gone afterwards.
TEST(Unmarshal, ExitsGetTheZonePrefix) {
  ThingPtr t = Load({{"REF", "clearing"},
                     {"EXITS", "E\u2192L2 SOUTH\u2192L3 SIDEWAYS\u2192L4"}},
                    "FOREST:");
  EXPECT_EQ("FOREST:CLEARING", t->As[AsKey::Ref]);
  EXPECT_EQ("FOREST:L2", t->As[AsKey::East_]);
  EXPECT_EQ("FOREST:L3", t->As[AsKey::South_]);
  EXPECT_FALSE(t->As.Has(AsKey::West_));
  EXPECT_TRUE(t->HasFlag(IsKey::Location));
  EXPECT_FALSE(t->As.Has(AsKey::Zone));
}

// EXIT marks a location even with no target, and an empty EXIT beside EXITS does not discard the
// targets that EXITS names.
TEST(Unmarshal, ExitMarksALocation) {
  ThingPtr bare = Load({{"EXIT", ""}});
  EXPECT_TRUE(bare->HasFlag(IsKey::Location));
  ThingPtr both = Load({{"EXIT", ""}, {"EXITS", "N\u2192L1"}});
  EXPECT_EQ("L1", both->As[AsKey::North_]);
}

// An inventory field makes a container even when it is empty, but exits or a body override that:
// rooms and creatures hold things without carrying the Container flag.
TEST(Unmarshal, LocationsAndCreaturesAreNotContainers) {
  EXPECT_TRUE(Load({{"INVENTORY", "A B"}})->HasFlag(IsKey::Container));
  EXPECT_TRUE(Load({{"INV", ""}})->HasFlag(IsKey::Container));
  ThingPtr room = Load({{"INVENTORY", "A"}, {"EXITS", "E\u2192L2"}});
  EXPECT_TRUE(room->HasFlag(IsKey::Location));
  EXPECT_FALSE(room->HasFlag(IsKey::Container));
  ThingPtr dog = Load({{"INVENTORY", "A"}, {"BODY", "HEAD LEG\u21924"}});
  EXPECT_TRUE(dog->HasFlag(IsKey::HasBody));
  EXPECT_FALSE(dog->HasFlag(IsKey::Container));
}

// Collects what is logged while a test runs. The sink and the format belong to the whole process,
// so TearDown has to put both back for the tests that follow.
class RecordLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetFormat(log::Format::kShort);
    // The sink holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed; otherwise a later log line would be appended to a dead vector.
    log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    log::SetSink(nullptr);
    log::SetFormat(log::Format::kLong);
  }
  // One entry per logged line, with its newline, in the order logged. Tests that load more than
  // once clear it between loads.
  std::vector<std::string> lines_;
};

// A slot without a count stands for one, a count repeats the slot, and zero adds nothing. In BODY
// this gives two HANDs and one HEAD. "LEG" with the count "x" falls back to 0 and causes the only
// log line; the written zero for TAIL is silent.
TEST_F(RecordLogTest, SlotCounts) {
  ThingPtr t = Load({{"BODY", "HAND\u21922 HEAD LEG\u2192x TAIL\u21920"},
                     {"WEARABLE", "HEAD"},
                     {"WIELDABLE", "HAND\u21922"}});
  EXPECT_THAT(t->Any[AnyKey::Body],
              UnorderedElementsAre("HAND", "HAND", "HEAD"));
  EXPECT_THAT(t->Any[AnyKey::Wearable], ElementsAre("HEAD"));
  EXPECT_THAT(t->Any[AnyKey::Wieldable], ElementsAre("HAND", "HAND"));
  EXPECT_TRUE(t->HasFlag(IsKey::HasBody));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_THAT(lines_[0], ::testing::EndsWith(
                             "Integer field has invalid value \"X\", using "
                             "default: 0\n"));
}

// One number a record can set: the pair "KEY→value" of field, and the Int
// entry it fills.
struct NumberField {
  // The field of the record, and the key of the pair inside it; warnings name both.
  std::string field, key;
  IntKey target;
  // Besides the range, this selects the table of values to try and decides whether a number is
  // shown as a count or as a duration.
  Bound bound;
  // Another pair of the same field: so that a timing clamped to zero is not
  // replaced by the one-second default of an event field, and so that
  // health is written back at all.
  std::string companion;
};

// Each row is run against a whole table: 3 rows of hit points with 8 values and 14 rows of timings
// with 7 values make 122 loads. A new number field is covered only once it has a row here. The
// DOOR pairs fill the Trigger entries, not the Reset ones.
const NumberField kNumberFields[] = {
    {"HEALTH", "CURRENT", IntKey::HealthCurrent, kHitPoints, ""},
    {"HEALTH", "MAXIMUM", IntKey::HealthMaximum, kHitPoints, "CURRENT\u21925"},
    {"HEALTH", "RESTORE", IntKey::HealthRestore, kHitPoints, "CURRENT\u21925"},
    {"HEALTH", "AFTER", IntKey::HealthAfter, kEventTime, "CURRENT\u21925"},
    {"HEALTH", "JITTER", IntKey::HealthJitter, kEventTime, "CURRENT\u21925"},
    {"HEALTH", "DUE_IN", IntKey::HealthDueIn, kEventTime, "CURRENT\u21925"},
    {"ACTION", "AFTER", IntKey::ActionAfter, kEventTime, "JITTER\u21921S"},
    {"ACTION", "JITTER", IntKey::ActionJitter, kEventTime, "AFTER\u21921S"},
    {"ACTION", "DUE_IN", IntKey::ActionDueIn, kEventTime, "AFTER\u21921S"},
    {"CLEANUP", "AFTER", IntKey::CleanupAfter, kEventTime, "JITTER\u21921S"},
    {"CLEANUP", "JITTER", IntKey::CleanupJitter, kEventTime, "AFTER\u21921S"},
    {"CLEANUP", "DUE-IN", IntKey::CleanupDueIn, kEventTime, "AFTER\u21921S"},
    {"RESET", "AFTER", IntKey::ResetAfter, kEventTime, "JITTER\u21921S"},
    {"RESET", "JITTER", IntKey::ResetJitter, kEventTime, "AFTER\u21921S"},
    {"RESET", "DUE_IN", IntKey::ResetDueIn, kEventTime, "AFTER\u21921S"},
    {"DOOR", "RESET", IntKey::TriggerAfter, kEventTime, ""},
    {"DOOR", "JITTER", IntKey::TriggerJitter, kEventTime, ""},
};

// A value as written in a file, what it loads as, and whether it is out of
// range (and so logged and clamped).
struct Extreme {
  std::string written;
  // Plain for hit points, nanoseconds for timings.
  int64_t loads;
  bool clamped;
};

// The limits come from core/bounds.h, but the tables below also spell them out as text ("1000000",
// "8760H"), so a changed bound needs those strings changed too.
constexpr int64_t kMaxHitPoints = kHitPoints.most;
constexpr int64_t kMaxTime = kEventTime.most;

// The first two values are the ends of a signed 64-bit integer, and the third does not fit in 64
// bits at all: it must still clamp to the top of the range, not fall back to a default. The last
// two sit on the limit and one past it.
const Extreme kExtremeCounts[] = {
    {"9223372036854775807", kMaxHitPoints, true},
    {"-9223372036854775808", 0, true},
    {"99999999999999999999", kMaxHitPoints, true},
    {"-1", 0, true},
    {"0", 0, false},
    {"7", 7, false},
    {"1000000", kMaxHitPoints, false},
    {"1000001", kMaxHitPoints, true},
};

// 2562047 hours is the largest whole number of hours that fits in 64 bits of nanoseconds, so these
// values parse but lie far outside the range. 8760H (365 days) is the limit itself and loads
// silently; one second more is clamped.
const Extreme kExtremeTimes[] = {
    {"2562047H", kMaxTime, true},
    {"-2562047H", 0, true},
    {"-1S", 0, true},
    {"0S", 0, false},
    {"90S", 90 * kSecond, false},
    {"8760H", kMaxTime, false},
    {"8760H1S", kMaxTime, true},
};

// r with its field names upper case, as recordjar::Read gives them.
Record Upper(const Record& r) {
  // Marshal writes keys as they are displayed, such as "OnAction", while Unmarshal matches
  // upper-case names. Without this step the fields would be ignored as unknown, and a round trip
  // would seem to lose them.
  Record upper;
  for (const auto& [k, v] : r) upper[text::ToUpper(k)] = v;
  return upper;
}

// What a warning shows for v of the kind that bound holds.
std::string Shown(int64_t v, const Bound& bound) {
  // Bounds other than kHitPoints are taken to be durations, so a new kind of bound needs its own
  // branch here.
  if (bound == kHitPoints) return std::to_string(v);
  return encode::Duration(std::chrono::nanoseconds{v});
}

// Every number a record can set, at the ends of its range and beyond: each
// loads clamped, is named in one warning, and then schedules and writes
// without leaving 64 bits (the sanitizer build traps any overflow).
TEST_F(RecordLogTest, EveryNumberFieldIsClampedIntoItsRangeAndNamed) {
  for (const NumberField& f : kNumberFields) {
    const std::span<const Extreme> extremes =
        f.bound == kHitPoints ? std::span<const Extreme>(kExtremeCounts)
                              : std::span<const Extreme>(kExtremeTimes);
    for (const Extreme& x : extremes) {
      const std::string label = f.field + " " + f.key + "\u2192" + x.written;
      // Warnings left by the previous value would otherwise be counted against this one.
      lines_.clear();
      // The reference and the prefix together produce the ZONE:GOBLIN that the warning must name.
      // The pair under test is followed by its companion, separated by a blank.
      ThingPtr t =
          Load({{"REF", "goblin"},
                {f.field, f.key + "\u2192" + x.written + " " + f.companion}},
               "ZONE:", "zones/z.trj");
      EXPECT_EQ(x.loads, t->Int[f.target]) << label;

      const std::string named =
          "load warning, zones/z.trj, record ZONE:GOBLIN, "
          "field " +
          f.field + " " + f.key + ": ";
      // Only warnings that name this field and key count here, and they are searched for inside
      // the line because the logger puts its own text in front.
      std::vector<std::string> warnings;
      for (const std::string& line : lines_)
        if (line.find(named) != std::string::npos) warnings.push_back(line);
      if (x.clamped) {
        // This has to be an ASSERT: with no warning collected, reading warnings[0] below would be
        // out of bounds.
        ASSERT_EQ(1u, warnings.size()) << label;
        // The match begins after the offending value, so its spelling in the message is not
        // compared here. For a count one past the limit the line must end in " is out of range 0
        // to 1000000, using 1000000".
        EXPECT_THAT(warnings[0],
                    ::testing::EndsWith(
                        " is out of range " + Shown(f.bound.least, f.bound) +
                        " to " + Shown(f.bound.most, f.bound) + ", using " +
                        Shown(x.loads, f.bound) + "\n"))
            << label;
      } else {
        EXPECT_THAT(warnings, IsEmpty()) << label;
      }

      // What loads writes back and loads again unchanged, without a word.
      lines_.clear();
      ThingPtr again = Load(Upper(Marshal(*t)));
      EXPECT_EQ(x.loads, again->Int[f.target]) << label;
      EXPECT_THAT(lines_, IsEmpty()) << label;

      // Init, Schedule and Free change Things, so the lock is held from here to the end of each
      // pass. It is declared after both pointers and is therefore released before they are
      // destroyed.
      std::lock_guard lock(BWL);
      t->Init();
      for (EventKey e : kEventKeys) {
        t->Schedule(e);
        if (t->Event.contains(e)) {
          // A due time that had wrapped around would lie far in the past. The second of slack
          // covers the time between scheduling and this check, since a zero delay is due at once.
          EXPECT_GE(t->Int[EventInt(e, DueAtOffset)], Now() - kSecond)
              << label << " " << NameOf(e);
        }
      }
      // Now that events are scheduled, Marshal has to work out the remaining time from the due
      // times, which is one more place where extreme values could overflow. The result is not
      // needed.
      Marshal(*t);
      t->Free();
      again->Free();
    }
  }
}

// Adding this restore amount to a current health of 10 would overflow 64 bits. Only the number at
// fault is clamped; its neighbours load as written, and a single line is logged. No zone is given,
// so the record is named by its bare reference.
TEST_F(RecordLogTest, HugeRestoreOfAHandEditedPlayerIsClampedAndNamed) {
  ThingPtr t = Load({{"REF", "#UID-7"},
                     {"HEALTH",
                      "AFTER\u21921S CURRENT\u219210 MAXIMUM\u219230 "
                      "RESTORE\u21929223372036854775807"}},
                    "", "players/0123.trj");
  EXPECT_EQ(10, t->Int[IntKey::HealthCurrent]);
  EXPECT_EQ(30, t->Int[IntKey::HealthMaximum]);
  EXPECT_EQ(kHitPoints.most, t->Int[IntKey::HealthRestore]);
  ASSERT_EQ(1u, lines_.size());
  EXPECT_THAT(lines_[0],
              ::testing::EndsWith(
                  " load warning, players/0123.trj, record #UID-7, field "
                  "HEALTH RESTORE: 9223372036854775807 is out of range 0 to "
                  "1000000, using 1000000\n"));
}

// A slot count becomes that many list entries, so it is limited to 0 to 100 before the list is
// filled. The limits themselves load silently, and one step beyond either of them logs once.
TEST_F(RecordLogTest, SlotCountsAreClampedIntoTheirRange) {
  struct Case {
    std::string count;
    size_t slots;
    bool clamped;
  } cases[] = {
      {"9223372036854775807", 100, true},
      {"-9223372036854775808", 0, true},
      {"101", 100, true},
      {"100", 100, false},
      {"-1", 0, true},
      {"0", 0, false},
  };
  // The four slot fields must follow the same rule, so each is run through every count.
  for (const std::string field :
       {"BODY", "HOLDABLE", "WEARABLE", "WIELDABLE"}) {
    for (const Case& c : cases) {
      const std::string label = field + " TAIL\u2192" + c.count;
      lines_.clear();
      ThingPtr t = Load({{field, "TAIL\u2192" + c.count}}, "", "z.trj");
      const AnyKey key = field == "BODY"       ? AnyKey::Body
                         : field == "HOLDABLE" ? AnyKey::Holdable
                         : field == "WEARABLE" ? AnyKey::Wearable
                                               : AnyKey::Wieldable;
      const auto& list = t->Any[key];
      // Counts the TAIL entries rather than the whole list, so that any other slot in it cannot
      // change the result.
      EXPECT_EQ(c.slots, size_t(std::count(list.begin(), list.end(), "TAIL")))
          << label;
      EXPECT_EQ(c.clamped ? 1u : 0u, lines_.size()) << label;
      // The EXPECT above does not stop the test when it fails, so lines_ may be empty here. The
      // record has no REF, hence the "record without Ref" in the message.
      if (c.clamped && !lines_.empty()) {
        EXPECT_THAT(lines_[0], HasSubstr("load warning, z.trj, record without "
                                         "Ref, field " +
                                         field + " TAIL: "))
            << label;
      }
    }
  }
}

// Equipment is kept as prefixed, upper-case references, not as links to Things. The list comes out
// sorted: "hat cloak" gives CLOAK before HAT.
TEST(Unmarshal, EquipmentReferencesGetTheZonePrefix) {
  ThingPtr t = Load(
      {{"HOLDING", "torch"}, {"WEARING", "hat cloak"}, {"WIELDING", "sword"}},
      "CITY:");
  EXPECT_THAT(t->Any[AnyKey::Holding_], ElementsAre("CITY:TORCH"));
  EXPECT_THAT(t->Any[AnyKey::Wearing_], ElementsAre("CITY:CLOAK", "CITY:HAT"));
  EXPECT_THAT(t->Any[AnyKey::Wielding_], ElementsAre("CITY:SWORD"));
}

// Pairs are separated by a colon with blanks around it, and both VETOES and VETO are read. Names
// may be in lower case and contain a blank, as "take out" does. FLY has no veto key, and it must
// not keep the pair after it from loading.
TEST(Unmarshal, Vetoes) {
  ThingPtr t = Load({{"VETOES",
                      "GET\u2192You cannot. : DROP\u2192No! : "
                      "FLY\u2192Wings? : take out\u2192Stuck."},
                     {"VETO", "COMBAT\u2192Not here."}});
  EXPECT_EQ("You cannot.", t->As[AsKey::VetoGet]);
  EXPECT_EQ("No!", t->As[AsKey::VetoDrop]);
  EXPECT_EQ("Stuck.", t->As[AsKey::VetoTakeOut]);
  EXPECT_EQ("Not here.", t->As[AsKey::VetoCombat]);
  EXPECT_FALSE(t->As.Has(AsKey::VetoPut));
}

// OPEN sets both Open and Open_, the two flags that Marshal's round trip also has to preserve. The
// trigger type BLOCKER appears when the door has a reset timing; the gate has none and so gets no
// trigger.
TEST(Unmarshal, Doors) {
  ThingPtr door = Load(
      {{"DOOR", "EXIT\u2192e OPEN\u2192TRUE RESET\u21921M JITTER\u219230S"}});
  EXPECT_EQ("E", door->As[AsKey::Blocker]);
  EXPECT_TRUE(door->HasFlag(IsKey::Open));
  EXPECT_TRUE(door->HasFlag(IsKey::Open_));
  EXPECT_EQ(60 * kSecond, door->Int[IntKey::TriggerAfter]);
  EXPECT_EQ(30 * kSecond, door->Int[IntKey::TriggerJitter]);
  EXPECT_EQ("BLOCKER", door->As[AsKey::TriggerType]);

  ThingPtr gate = Load({{"DOOR", "EXIT\u2192N OPEN\u2192FALSE"}});
  EXPECT_EQ("N", gate->As[AsKey::Blocker]);
  EXPECT_FALSE(gate->HasFlag(IsKey::Open));
  EXPECT_FALSE(gate->As.Has(AsKey::TriggerType));
}

// The names in ALLOW and DENY are separated by commas and upper-cased, as is the exit.
TEST(Unmarshal, Barrier) {
  ThingPtr t =
      Load({{"BARRIER", "EXIT\u2192n ALLOW\u2192guard,king DENY\u2192dog"}});
  EXPECT_EQ("N", t->As[AsKey::Barrier]);
  EXPECT_THAT(t->Any[AnyKey::BarrierAllow], ElementsAre("GUARD", "KING"));
  EXPECT_THAT(t->Any[AnyKey::BarrierDeny], ElementsAre("DOG"));
}

// In the description a single line break becomes a blank, while an empty line and an indented line
// keep their layout. GENDER is upper-cased, WRITING only trimmed, and ONACTION is split into
// separate messages at the colon with blanks around it.
TEST(Unmarshal, TextFields) {
  ThingPtr t = Load({{"DESCRIPTION", "A long\nroom.\n\n  Indented."},
                     {"GENDER", "female"},
                     {"WRITING", " Beware! "},
                     {"ONACTION", "SAY hello : $ACT waves."},
                     {"ONCLEANUP", ""},
                     {"ONRESET", "It is back."},
                     {"LOCATION", "ignored"},
                     {"UNKNOWN", "ignored"}});
  EXPECT_EQ("A long room.\n\n  Indented.", t->As[AsKey::Description]);
  EXPECT_EQ("FEMALE", t->As[AsKey::Gender]);
  EXPECT_EQ("Beware!", t->As[AsKey::Writing]);
  EXPECT_THAT(t->Any[AnyKey::OnAction],
              ElementsAre("SAY hello", "$ACT waves."));
  // Presence is checked apart from the value: an empty message is kept as a set field, which is
  // not the same as having no message.
  EXPECT_TRUE(t->As.Has(AsKey::OnCleanup));
  EXPECT_EQ("", t->As[AsKey::OnCleanup]);
  EXPECT_EQ("It is back.", t->As[AsKey::OnReset]);
  EXPECT_FALSE(t->As.Has(AsKey::Ref));
}

// Compares the whole record, so a field that Marshal began to write for a Thing without content
// would fail here.
TEST(Marshal, BareThingHasOnlyItsRef) {
  ThingPtr t = NewThing();
  EXPECT_EQ((Record{{"Ref", t->UID()}}), Marshal(*t));
}

// One HAND is what Unmarshal supplies by itself, so leaving it out loses nothing. Any other
// holding, such as two hands, has to be written.
TEST(Marshal, DefaultHandIsNotWritten) {
  ThingPtr stone = Load({{"NAME", "a stone"}});
  EXPECT_FALSE(Marshal(*stone).contains("Holdable"));
  ThingPtr pole = Load({{"NAME", "a pole"}, {"HOLDABLE", "HAND\u21922"}});
  EXPECT_EQ("HAND\u21922", Marshal(*pole).at("Holdable"));
}

// The Body list holds only the slots still free, so Marshal adds back those used by equipment.
// Here one free HAND plus the one taken by the torch makes 2. The hat is carried but not worn, so
// HEAD stays at 1 and no Wearing field appears, though the hat is still in the inventory.
TEST(Marshal, BodyIncludesSlotsTakenByEquipment) {
  ThingPtr player = NewThing();
  player->Any.Set(AnyKey::Body, {"HAND", "HEAD"});  // one hand is in use
  player->SetFlag(IsKey::HasBody);
  ThingPtr torch = Load({{"NAME", "a torch"}});
  torch->SetFlag(IsKey::Holding);
  ThingPtr hat = Load({{"NAME", "a hat"}, {"WEARABLE", "HEAD"}});
  Add(player->In, torch);
  Add(player->In, hat);

  Record r = Marshal(*player);
  EXPECT_EQ("HAND\u21922 HEAD\u21921", r.at("Body"));
  EXPECT_EQ(torch->UID(), r.at("Holding"));
  EXPECT_FALSE(r.contains("Wearing"));
  EXPECT_EQ(encode::KeywordList({torch->UID(), hat->UID()}), r.at("Inventory"));
}

// Covers the two ways a remaining time is stored: Action has it directly in DueIn (90 seconds,
// written 1M30S), while Reset has an absolute DueAt from which the current time is subtracted.
// Cleanup has neither, so its DUE_IN pair is left out.
TEST(Marshal, DueEventsWriteTheirRemainingTime) {
  ThingPtr t = NewThing();
  t->Int.Set(IntKey::ActionAfter, 60 * kSecond);
  t->Int.Set(IntKey::ActionDueIn, 90 * kSecond);
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Some time passes before Marshal reads the clock; the extra 200 milliseconds absorb it, so that
  // the remainder is still written as two full minutes.
  t->Int.Set(IntKey::ResetDueAt, now + 120 * kSecond + 200'000'000);
  t->Int.Set(IntKey::CleanupJitter, 5 * kSecond);
  Record r = Marshal(*t);
  EXPECT_EQ("AFTER\u21921M DUE_IN\u21921M30S JITTER\u21920S", r.at("Action"));
  EXPECT_EQ(
      "AFTER\u21920S DUE_IN\u21922M JITTER\u21920S SPAWN\u2192FALSE "
      "WAIT\u2192FALSE",
      r.at("Reset"));
  EXPECT_EQ("AFTER\u21920S JITTER\u21925S", r.at("Cleanup"));
  EXPECT_FALSE(r.contains("Door"));
  EXPECT_FALSE(r.contains("Health"));
}

// The names of the fields of a written record, in the order written.
std::vector<std::string> FieldNames(const std::string& written) {
  std::vector<std::string> names;
  std::istringstream in(written);
  // The first empty line separates the fields from the free text, so reading stops there and the
  // description is not searched for names.
  for (std::string line; std::getline(in, line) && !line.empty();) {
    std::string name;
    // Names are right-aligned, hence the optional blanks. A line that does not start with a name
    // and a colon continues the field above and is skipped.
    if (RE2::PartialMatch(line, R"(^ *(\w+):)", &name)) names.push_back(name);
  }
  return names;
}

// Every field Marshal writes, in the order player files have them (the
// record jar writes a name with only its first letter in upper case).
TEST(Marshal, WritesEveryFieldInTheOrderOfPlayerFiles) {
  ThingPtr t = NewThing();
  t->As.Set(AsKey::Name, "a tinker");
  t->As.Set(AsKey::Description, "A tinker with a pack.");
  t->As.Set(AsKey::Gender, "MALE");
  t->As.Set(AsKey::Writing, "Tinker's licence.");
  t->As.Set(AsKey::Barrier, "N");
  // Blocker and the Trigger timings below come out together as the Door field.
  t->As.Set(AsKey::Blocker, "E");
  t->As.Set(AsKey::VetoGet, "No.");
  t->As.Set(AsKey::OnCleanup, "");
  t->As.Set(AsKey::OnReset, "A tinker is back.");
  t->Any.Set(AnyKey::OnAction, {"$ACT whistles."});
  // Appends instead of calling Set, which would replace the list and drop the UID already in it.
  t->Any.At(AnyKey::Alias).push_back("TINKER");
  t->Any.Set(AnyKey::Body, {"HAND", "HEAD", "HAND"});
  t->Any.Set(AnyKey::Holdable, {"HAND", "HAND"});
  t->Any.Set(AnyKey::Wearable, {"BACK"});
  t->Any.Set(AnyKey::Wieldable, {"HAND", "HAND"});
  t->SetFlag(IsKey::HasBody | IsKey::Start | IsKey::Narrative);
  t->Int.Set(IntKey::HealthAfter, 10 * kSecond);
  t->Int.Set(IntKey::HealthCurrent, 30);
  t->Int.Set(IntKey::HealthMaximum, 30);
  t->Int.Set(IntKey::TriggerAfter, 60 * kSecond);
  t->Int.Set(IntKey::ActionAfter, 60 * kSecond);
  t->Int.Set(IntKey::CleanupAfter, 60 * kSecond);
  t->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  ThingPtr north = NewThing();
  t->Ref.Set(RefKey::North, north);
  for (IsKey use : {IsKey::Holding, IsKey::Wearing, IsKey::Wielding}) {
    ThingPtr gear = NewThing();
    gear->SetFlag(use);
    Add(t->In, gear);
  }

  std::ostringstream out;
  // DESCRIPTION is named as the free-text field, so it is written after an empty line at the end
  // and does not appear among the 26 names expected below.
  recordjar::Write({Marshal(*t)}, out, "DESCRIPTION", preferredOrdering());
  EXPECT_THAT(
      FieldNames(out.str()),
      ::testing::ElementsAre(
          "Ref", "Name", "Alias", "Start", "Exits", "Barrier", "Door", "Body",
          "Gender", "Health", "Inventory", "Holding", "Wearing", "Wielding",
          "Narrative", "Holdable", "Wearable", "Wieldable", "Writing", "Vetoes",
          "Action", "Onaction", "Cleanup", "Oncleanup", "Reset", "Onreset"))
      << out.str();
  EXPECT_THAT(out.str(),
              ::testing::EndsWith("\n\nA tinker with a pack.\n%%\n"));
}

TEST(Marshal, WrittenFieldsFollowThePreferredOrdering) {
  ThingPtr t =
      Load({{"NAME", "the kitchen"},
            {"ALIAS", "KITCHEN ROOM"},
            {"DESCRIPTION", "A small kitchen with a long wooden table."},
            {"START", ""},
            {"EXITS", "E\u2192L2"}});
  // Exits are written from the links in Ref. The "L2" that was loaded is only text under East_, so
  // without this link to a real Thing the expected Exits line could not appear.
  ThingPtr east = NewThing();
  t->Ref.Set(RefKey::East, east);
  std::ostringstream out;
  recordjar::Write({Marshal(*t)}, out, "DESCRIPTION", preferredOrdering());
  // Names are padded to the longest of them, "Alias". An empty field such as Start ends at its
  // colon, with no blank after it.
  EXPECT_EQ("  Ref: " + t->UID() + "\n" +
                " Name: the kitchen\n"
                "Alias: KITCHEN ROOM\n"
                "Start:\n"
                "Exits: EAST\u2192" +
                east->UID() +
                "\n"
                "\n"
                "A small kitchen with a long wooden table.\n"
                "%%\n",
            out.str());
}

// Everything a saved thing carries comes back when its record is written,
// read and unmarshalled again.
TEST(Marshal, ReadsBackAFullyPopulatedThing) {
  ThingPtr t = NewThing();
  t->As.Set(AsKey::Name, "a battered old chest");
  t->As.Set(AsKey::Description, "A chest of oak.\n\n  Its lid is scratched.");
  t->As.Set(AsKey::Gender, "NEUTER");
  t->As.Set(AsKey::Writing, "Property of the guild.");
  t->As.Set(AsKey::OnCleanup, "");
  t->As.Set(AsKey::OnReset, "A chest appears.");
  t->Any.Set(AnyKey::OnAction, {"$ACT creaks.", "$ACT rattles."});
  t->Any.At(AnyKey::Alias)
      .insert(t->Any.At(AnyKey::Alias).end(), {"CHEST", "BOX"});
  t->Any.Set(AnyKey::Qualifier, {"OLD", "BATTERED:CHEST"});
  t->Any.Set(AnyKey::Holdable, {"HAND", "HAND"});
  t->Any.Set(AnyKey::Wearable, {"BACK"});
  t->Any.Set(AnyKey::Wieldable, {"HAND"});
  t->Any.Set(AnyKey::Body, {"LID"});
  t->SetFlag(IsKey::Container | IsKey::Spawnable | IsKey::Wait | IsKey::Open |
             IsKey::Open_ | IsKey::Narrative | IsKey::Start | IsKey::HasBody);
  for (auto [key, message] : {std::pair{AsKey::VetoClose, "Stuck open."},
                              std::pair{AsKey::VetoCombat, "No fighting."},
                              std::pair{AsKey::VetoDrop, "Keep it."},
                              std::pair{AsKey::VetoGet, "Too heavy."},
                              std::pair{AsKey::VetoJunk, "No."},
                              std::pair{AsKey::VetoOpen, "Locked."},
                              std::pair{AsKey::VetoPut, "Full."},
                              std::pair{AsKey::VetoPutIn, "Full!"},
                              std::pair{AsKey::VetoRead, "Too faded."},
                              std::pair{AsKey::VetoTake, "Mine."},
                              std::pair{AsKey::VetoTakeOut, "Empty."}})
    t->As.Set(key, message);
  t->As.Set(AsKey::Barrier, "N");
  t->Any.Set(AnyKey::BarrierAllow, {"GUARD", "KING"});
  t->Any.Set(AnyKey::BarrierDeny, {"DOG"});
  t->As.Set(AsKey::Blocker, "E");
  t->Int.Set(IntKey::TriggerAfter, 60 * kSecond);
  t->Int.Set(IntKey::TriggerJitter, 15 * kSecond);
  t->Int.Set(IntKey::ActionAfter, 30 * kSecond);
  t->Int.Set(IntKey::ActionJitter, 10 * kSecond);
  t->Int.Set(IntKey::ActionDueIn, 7 * kSecond);
  t->Int.Set(IntKey::CleanupAfter, 300 * kSecond);
  // This is 1H5S, a duration whose minutes are zero.
  t->Int.Set(IntKey::ResetAfter, 3605 * kSecond);
  t->Int.Set(IntKey::ResetDueIn, 42 * kSecond);
  t->Int.Set(IntKey::HealthAfter, 10 * kSecond);
  // Kept below the maximum on purpose: if CURRENT were lost, the fill to MAXIMUM would give 30 and
  // the comparison would catch it.
  t->Int.Set(IntKey::HealthCurrent, 12);
  t->Int.Set(IntKey::HealthMaximum, 30);
  t->Int.Set(IntKey::HealthRestore, 2);
  // Held in variables so that the targets still exist when Marshal writes their UIDs and when the
  // UIDs are compared at the end.
  ThingPtr north = NewThing(), up = NewThing();
  t->Ref.Set(RefKey::North, north);
  t->Ref.Set(RefKey::Up, up);
  ThingPtr coin = NewThing(), gem = NewThing();
  Add(t->In, coin);
  Add(t->Out, gem);

  std::ostringstream out;
  recordjar::Write({Marshal(*t)}, out, "DESCRIPTION", preferredOrdering());
  std::istringstream in(out.str());
  recordjar::Jar jar = recordjar::Read(in, "DESCRIPTION");
  ASSERT_EQ(1u, jar.size()) << out.str();
  // Read already gives upper-case names, so this record can be loaded as it is.
  ThingPtr back = Load(jar[0]);
  SCOPED_TRACE(out.str());

  for (AsKey k : {AsKey::Name,      AsKey::UName,       AsKey::TheName,
                  AsKey::UTheName,  AsKey::Description, AsKey::Gender,
                  AsKey::Writing,   AsKey::OnCleanup,   AsKey::OnReset,
                  AsKey::VetoClose, AsKey::VetoCombat,  AsKey::VetoDrop,
                  AsKey::VetoGet,   AsKey::VetoJunk,    AsKey::VetoOpen,
                  AsKey::VetoPut,   AsKey::VetoPutIn,   AsKey::VetoRead,
                  AsKey::VetoTake,  AsKey::VetoTakeOut, AsKey::Barrier,
                  AsKey::Blocker}) {
    // These forms are derived by Unmarshal and were not set on t, so there is no value to compare
    // with. Their presence is checked here, and one of them by value below.
    if (k == AsKey::UName || k == AsKey::TheName || k == AsKey::UTheName) {
      EXPECT_TRUE(back->As.Has(k)) << NameOf(k);
      continue;
    }
    EXPECT_EQ(t->As.Has(k), back->As.Has(k)) << NameOf(k);
    EXPECT_EQ(t->As[k], back->As[k]) << NameOf(k);
  }
  EXPECT_EQ("the battered old chest", back->As[AsKey::TheName]);
  EXPECT_EQ(t->UID(), back->As[AsKey::Ref]);
  // Also not set on t: it is derived from the door's reset timing when the record is read.
  EXPECT_EQ("BLOCKER", back->As[AsKey::TriggerType]);
  // Exits come back as the UIDs of their targets in text form, not as links in Ref.
  EXPECT_EQ(north->UID(), back->As[AsKey::North_]);
  EXPECT_EQ(up->UID(), back->As[AsKey::Up_]);
  EXPECT_THAT(Aliases(*back), UnorderedElementsAre("CHEST", "BOX"));
  EXPECT_THAT(back->Any[AnyKey::Qualifier],
              UnorderedElementsAre("OLD", "BATTERED:CHEST"));
  for (AnyKey k :
       {AnyKey::OnAction, AnyKey::Holdable, AnyKey::Wearable, AnyKey::Wieldable,
        AnyKey::Body, AnyKey::BarrierAllow, AnyKey::BarrierDeny})
    EXPECT_THAT(back->Any[k], UnorderedElementsAreArray(t->Any[k]))
        << NameOf(k);
  for (IntKey k :
       {IntKey::TriggerAfter, IntKey::TriggerJitter, IntKey::ActionAfter,
        IntKey::ActionJitter, IntKey::ActionDueIn, IntKey::CleanupAfter,
        IntKey::ResetAfter, IntKey::ResetDueIn, IntKey::HealthAfter,
        IntKey::HealthCurrent, IntKey::HealthMaximum, IntKey::HealthRestore})
    EXPECT_EQ(t->Int[k], back->Int[k]) << NameOf(k);
  // Derived again when read: exits make it a location, which is no
  // container; self-healing makes it a creature.
  const IsKey kept = IsKey::Narrative | IsKey::Start | IsKey::Spawnable |
                     IsKey::Wait | IsKey::Open | IsKey::Open_ | IsKey::HasBody |
                     IsKey::NPC | IsKey::Location;
  // Compares the complete set of flags, so an unexpected extra one fails as well. Going through
  // names makes a failure readable.
  EXPECT_EQ(setNames(kept), setNames(back->Is));
  // Things from Out are listed in the same field as those from In, marked with a leading "!".
  EXPECT_EQ(encode::KeywordList({coin->UID(), "!" + gem->UID()}),
            jar[0].at("INVENTORY"));
}

// The Inventory field is what makes a Thing a container when it is read, so it has to be written
// even with nothing inside; otherwise an empty bag would come back as an ordinary item. The
// default hand is left out on writing and supplied again on reading.
TEST(Marshal, ReadsBackAnEmptyContainer) {
  ThingPtr bag = Load({{"NAME", "a bag"}, {"INVENTORY", ""}});
  ASSERT_TRUE(bag->HasFlag(IsKey::Container));
  Record r = Marshal(*bag);
  EXPECT_EQ("", r.at("Inventory"));
  Record upper;
  for (const auto& [k, v] : r) upper[text::ToUpper(k)] = v;
  ThingPtr back = Load(upper);
  EXPECT_TRUE(back->HasFlag(IsKey::Container));
  EXPECT_THAT(back->Any[AnyKey::Holdable], ElementsAre("HAND"));
}

}  // namespace
}  // namespace tarnvel::core
