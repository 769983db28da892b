/*
 * Runs the whole checker on zone files and compares its findings as lines of text. CheckLines
 * passes a LoadedWorld a callback that runs Check, then turns each finding into a line with
 * ToString. The large table pairs a pattern of fixture files with the exact lines they must give,
 * so a change to the wording of a finding needs a change here too. The remaining tests cover the
 * order of findings, the load warnings kept out of the log, the bundled world, and ToString by
 * itself.
 */
#include "world/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/thing.h"
#include "log/log.h"
#include "world/test_load.h"

namespace tarnvel::world {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// TESTDATA_DIR is a macro the build must define. It is wrapped in a std::string because two string
// literals cannot be joined with +.
const std::string kFixtures = std::string(TESTDATA_DIR) + "/check";

// The checker's lines for the zone files that pattern matches.
std::vector<std::string> CheckLines(const std::string& pattern) {
  // Declared before w, so it is destroyed after it and the reference in the callback stays valid
  // for as long as w lives.
  Findings found;
  LoadedWorld w(LoadedWorld::Zones{pattern}, [&found] { found = Check(); });
  std::vector<std::string> lines;
  for (const Finding& f : found) lines.push_back(ToString(f));
  return lines;
}

// text with every "{dir}" replaced by the fixtures' directory.
std::string InFixtures(std::string text) {
  // Searches from the start after each replacement, since a line may hold the mark more than once,
  // as those for load_error and same_zone_ref do. 5 is the length of "{dir}". The loop ends only
  // because the directory's own path does not contain the mark.
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
    text.replace(at, 5, kFixtures);
  return text;
}

// want is the complete list in order, notes included. An empty list means the checker must find
// nothing at all.
struct Case {
  std::string zones;  // glob pattern below the fixtures' directory
  std::vector<std::string> want;
};

// An extra finding fails a row as surely as a missing one, so a fixture has to be free of every
// fault but its own. Where one mistake touches two passes, both lines are listed: in
// door_no_way_back the exit without a return is a note of CheckExits, and the door on it a warning
// of CheckDoors. A new kind of finding needs a row here, and must stay silent on the other
// fixtures.
TEST(Check, NamesEachFaultOnItsOwnLine) {
  const std::vector<Case> cases = {
      // A zone the loader skips, or cannot tell apart from another.
      {"disabled/*.trj",
       {"{dir}/disabled/b.trj: warning: zone SHED is disabled: its header has "
        "no 'Disabled: false'"}},
      {"no_header/*.trj",
       {"{dir}/no_header/b.trj: warning: zone header not found, skipping"}},
      {"load_error/*.trj",
       {"{dir}/load_error/b.trj: warning: Load error: read "
        "{dir}/load_error/b.trj: Is a directory"}},
      {"header_no_ref.trj",
       {"{dir}/header_no_ref.trj: warning: the zone header has no Ref, so no "
        "other zone can link to it"}},
      {"same_zone_ref/*.trj",
       {"{dir}/same_zone_ref/b.trj: warning: zone Ref A is also the Ref of "
        "{dir}/same_zone_ref/a.trj: the references of the two zones' records "
        "collide"}},
      // Records no reference can name, or two with one name.
      {"no_ref.trj",
       {"{dir}/no_ref.trj: record #4: warning: record has no Ref: nothing can "
        "name it"}},
      {"free_text.trj",
       {"{dir}/free_text.trj: record #3: warning: record has no Ref, only free "
        "text: a blank line right after '%%' makes the whole next record free "
        "text"}},
      {"same_ref.trj",
       {"{dir}/same_ref.trj: record BALL: warning: Ref BALL is used twice in "
        "this file (records #3 and #4): the later record replaces the "
        "earlier"}},
      // Fields nothing reads, or that do nothing where they are.
      {"unknown_field.trj",
       {"{dir}/unknown_field.trj: record BALL: warning: unknown field Helth"}},
      {"wrong_kind.trj",
       {"{dir}/wrong_kind.trj: record BALL: warning: Start means nothing on an "
        "item: only a location can be a start"}},
      {"zone_field_on_thing.trj",
       {"{dir}/zone_field_on_thing.trj: record BALL: warning: Author means "
        "nothing on an item: it belongs in the zone header"}},
      {"header_field.trj",
       {"{dir}/header_field.trj: warning: Exits means nothing on a zone "
        "header"}},
      {"health_on_item.trj",
       {"{dir}/health_on_item.trj: record BALL: warning: Health means nothing "
        "on an item: only a creature can be fought, and Health makes a "
        "creature only with AFTER (or JITTER), MAXIMUM and RESTORE"}},
      {"holdable_narrative.trj",
       {"{dir}/holdable_narrative.trj: record STATUE: warning: Holdable means "
        "nothing on a Narrative thing, which cannot be taken"}},
      {"needs_action.trj",
       {"{dir}/needs_action.trj: record CLOCK: warning: OnAction means nothing "
        "without Action: no Action event ever runs it"}},
      {"unknown_key.trj",
       {"{dir}/unknown_key.trj: record BALL: warning: unknown key AFTR in "
        "Reset, which knows AFTER, JITTER, DUE_IN, SPAWN and WAIT"}},
      {"unknown_timing_key.trj",
       {"{dir}/unknown_timing_key.trj: record BALL: warning: unknown key "
        "AFTERR "
        "in Cleanup, which knows AFTER, JITTER and DUE_IN"}},
      {"unknown_veto.trj",
       {"{dir}/unknown_veto.trj: record BALL: warning: unknown command STEAL "
        "in Vetoes, which knows CLOSE, COMBAT, DROP, GET, JUNK, OPEN, PUT, "
        "PUTIN, READ, TAKE and TAKEOUT"}},
      {"veto_combat_on_item.trj",
       {"{dir}/veto_combat_on_item.trj: record BALL: warning: COMBAT in Vetoes "
        "means nothing on an item: only a location refuses fights"}},
      {"not_a_direction.trj",
       {"{dir}/not_a_direction.trj: record ROOM: warning: NORTHWARD in Exits "
        "is not a direction"}},
      {"door_exit_not_a_direction.trj",
       {"{dir}/door_exit_not_a_direction.trj: record GATE: warning: EXIT "
        "SIDEWAYS in Door is not a direction"}},
      {"door_without_exit_key.trj",
       {"{dir}/door_without_exit_key.trj: record GATE: warning: Door has no "
        "EXIT, so it blocks no exit"}},
      // What loading and its decoders pass over, now with file and record.
      {"at_ref_in_name.trj",
       {"{dir}/at_ref_in_name.trj: record SIGN: warning: @ref record not "
        "found, field: NAME, @ref: @REF"}},
      {"value.trj",
       {"{dir}/value.trj: record BALL: warning: Duration field has invalid "
        "value \"BANANA\", using default: 0s"}},
      {"inventory_not_found.trj",
       {"{dir}/inventory_not_found.trj: record ROOM: warning: ref not found "
        "for inventory: GHOST"}},
      {"contains_itself.trj",
       {"{dir}/contains_itself.trj: record BOX: warning: ref would contain "
        "itself: BOX"}},
      // Exits.
      {"lost_exit.trj",
       {"{dir}/lost_exit.trj: record ROOM: warning: exit east leads to "
        "NOWHERE, which no record of zone A has"}},
      {"exit_to_item.trj",
       {"{dir}/exit_to_item.trj: record ROOM: warning: exit east leads to "
        "BALL, which is not a location: it has no Exits"}},
      {"zone_link_to_no_zone.trj",
       {"{dir}/zone_link_to_no_zone.trj: record ROOM: warning: exit north "
        "leads to FOREST:GLADE, and no zone has the Ref FOREST"}},
      {"unreached.trj",
       {"{dir}/unreached.trj: record CELLAR: warning: no start location "
        "reaches this location through exits"}},
      {"no_start.trj",
       {"warning: no location is a start (Start:), so players have nowhere to "
        "arrive"}},
      {"one_way.trj",
       {"{dir}/one_way.trj: record ROOM: note: exit east to YARD has no way "
        "back: YARD has no exit west"}},
      // Doors.
      {"door_no_exit.trj",
       {"{dir}/door_no_exit.trj: record GATE: warning: the door's other side "
        "is missing: ROOM has no exit east"}},
      {"door_no_way_back.trj",
       {"{dir}/door_no_way_back.trj: record ROOM: note: exit east to YARD has "
        "no way back: YARD has no exit west",
        "{dir}/door_no_way_back.trj: record GATE: warning: the door's other "
        "side is missing: YARD has no exit west back to ROOM"}},
      {"door_both_sides.trj",
       {"{dir}/door_both_sides.trj: record GATE: warning: the door lies in "
        "ROOM and YARD: a door goes in one of the two locations it separates, "
        "and loading puts it on the other side"}},
      {"door_in_a_chest.trj",
       {"{dir}/door_in_a_chest.trj: record LID: warning: the door lies inside "
        "CHEST, not in a location, so it blocks nothing"}},
      // Things that never come into play, creatures that cannot be fought.
      {"never_placed.trj",
       {"{dir}/never_placed.trj: record BALL: warning: no location holds this, "
        "directly or inside another thing, so it never comes into play"}},
      {"out_of_play_forever.trj",
       {"{dir}/out_of_play_forever.trj: record BALL: warning: out of play from "
        "the start ('!' before its Ref) and its Reset has no DUE_IN, so it "
        "never comes into play"}},
      {"creature_without_health.trj",
       {"{dir}/creature_without_health.trj: record DOG: warning: creature "
        "without health in a zone with combat: it cannot be fought (its Health "
        "needs AFTER, MAXIMUM and RESTORE)"}},
      // A world that uses all of it rightly: shared text, a door, a creature
      // with
      // health, a thing out of play that comes back, a link between zones.
      {"clean/*.trj", {}},
  };
  // Each row gets a LoadedWorld of its own inside CheckLines, gone before the next row begins;
  // Check requires an empty World and WorldStart. EXPECT_THAT does not stop the loop, so one run
  // shows all the rows that fail, each with its pattern.
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (const std::string& line : c.want) want.push_back(InFixtures(line));
    EXPECT_THAT(CheckLines(kFixtures + "/" + c.zones), ElementsAreArray(want))
        << c.zones;
  }
}

// The lines for a.trj come from different passes, the exit from CheckExits and the field from
// CheckFields, so appending the passes' findings one after another does not ensure this order.
// ROOM before BALL shows that records go by their place in the file and not by name. The finding
// about the world has an empty path, which a plain comparison of strings would put first, yet it
// must come last.
TEST(Check, OrdersFindingsByFileThenRecordWithTheWorldLast) {
  // These files lie outside kFixtures, so the expected lines are built from dir and not with
  // InFixtures.
  const std::string dir = std::string(TESTDATA_DIR) + "/check_order";
  EXPECT_THAT(
      CheckLines(dir + "/*.trj"),
      ElementsAreArray({
          dir + "/a.trj: record ROOM: warning: exit east leads to NOWHERE, "
                "which no record of zone A has",
          dir + "/a.trj: record BALL: warning: unknown field Helth",
          dir + "/b.trj: warning: zone B is disabled: its header has no "
                "'Disabled: false'",
          std::string("warning: no location is a start (Start:), so players "
                      "have nowhere to arrive"),
      }));
}

TEST(Check, TakesTheWarningsOfTheLoadInsteadOfLoggingThem) {
  // The count is compared with its value before the load and not with zero, because other tests in
  // the same process may have logged warnings.
  const int64_t before = log::Warnings();
  Findings found;
  LoadedWorld w(LoadedWorld::Zones{kFixtures + "/value.trj"},
                [&found] { found = Check(); });
  // value.trj holds one bad duration. Finding it here shows that the warning was handed over and
  // not just dropped.
  EXPECT_EQ(1, Count(found, Severity::kWarning));
  EXPECT_EQ(before, log::Warnings());
  // Looks at the text of the log as well as the counter: "invalid value" is part of the decoder's
  // warning about that duration.
  for (const std::string& line : w.Lines()) {
    EXPECT_THAT(line, Not(HasSubstr("invalid value"))) << line;
  }
  // Keeps the loop above from passing on nothing: with no lines captured it would have no line to
  // object to. This line shows that the log was captured and that ordinary messages still reach
  // it.
  EXPECT_THAT(w.Lines(), Contains("Genesis complete"));
}

// Only warnings are counted, so the bundled world may have notes, such as one-way exits. The lines
// are gathered just for the message of a failure, which then shows the findings themselves and not
// only their number.
TEST(Check, BundledWorldHasNoWarning) {
  Findings found;
  LoadedWorld w(kBundled, [&found] { found = Check(); });
  std::vector<std::string> lines;
  for (const Finding& f : found) lines.push_back(ToString(f));
  EXPECT_EQ(0, Count(found, Severity::kWarning))
      << ::testing::PrintToString(lines);
  // A load that brought in next to nothing could also be without warnings, so the test asks for
  // more than 30 locations too. The u suffix keeps the comparison with size() between unsigned
  // values.
  EXPECT_GT(core::World.size(), 30u);
}

// Needs no loaded world: it builds findings by hand from path, record, severity and text. An empty
// path or record drops out together with its separator, so a finding about the whole world starts
// straight with the severity. "#3" is the form of a name for a record without a Ref and is printed
// like any other name.
TEST(Finding, NamesWhatItHasOfFileAndRecord) {
  const std::vector<std::pair<Finding, std::string>> cases = {
      {{"town.trj", "SQUARE", Severity::kWarning, "odd"},
       "town.trj: record SQUARE: warning: odd"},
      {{"town.trj", "", Severity::kWarning, "odd"}, "town.trj: warning: odd"},
      {{"town.trj", "#3", Severity::kNote, "odd"},
       "town.trj: record #3: note: odd"},
      {{"", "", Severity::kWarning, "odd"}, "warning: odd"},
  };
  for (const auto& [finding, want] : cases) EXPECT_EQ(want, ToString(finding));
}

}  // namespace
}  // namespace tarnvel::world
