/*
 * Checks the two zone text edits, setting a field and dropping Start lines, on a small sample held
 * in memory. Each expected text is the sample itself or the sample with one replacement, compared
 * whole, so a stray change elsewhere fails too.
 */
#include "world_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::e2e {
namespace {

// CAT's free text has a line that looks like a Reset field, and CAT and DOG share the same Reset
// value, so an edit in the wrong place shows.
constexpr std::string_view kZone =
    "// two things\n"
    "   Ref: ZONE\n"
    "  Zone: Test\n"
    "%%\n"
    "      Ref: CAT\n"
    "    Start:\n"
    "   Action: AFTER→30S\n"
    " OnAction: S\n"
    "         : $ACT purrs.\n"
    "    Reset: AFTER→5M\n"
    "\n"
    "Reset: in the free text is only text.\n"
    "%%\n"
    "      Ref: DOG\n"
    "    Start:\n"
    "    Reset: AFTER→5M\n"
    "%%\n";

// kZone with its one occurrence of from replaced by to.
std::string Replaced(std::string_view from, std::string_view to) {
  std::string z(kZone);
  auto pos = z.find(from);
  EXPECT_NE(std::string::npos, pos) << from;
  // A second match would leave unclear which record is meant: "Reset: AFTER→5M" alone occurs
  // twice, so the cases include neighbouring lines.
  EXPECT_EQ(std::string::npos, z.find(from, pos + 1)) << from;
  return z.replace(pos, from.size(), to);
}

TEST(RewriteField, SetsOneFieldOfOneRecord) {
  struct Case {
    std::string ref, field, value, from, to;
  } cases[] = {
      {"CAT", "Reset", "AFTER→1S", "purrs.\n    Reset: AFTER→5M\n",
       "purrs.\n    Reset: AFTER→1S\n"},
      // Field names are not case-sensitive; continuation lines go.
      {"CAT", "ONACTION", "N", " OnAction: S\n         : $ACT purrs.\n",
       " OnAction: N\n"},
      {"DOG", "Reset", "AFTER→2S", "DOG\n    Start:\n    Reset: AFTER→5M\n",
       "DOG\n    Start:\n    Reset: AFTER→2S\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Replaced(c.from, c.to),
              RewriteField(kZone, c.ref, c.field, c.value))
        << c.ref << " " << c.field;
  }
}

TEST(RewriteField, LeavesTheTextAloneWithoutSuchRecordOrField) {
  // DOG lacks the Action that CAT has, and ZONE the Reset of later records, so a search running
  // past its record's "%%" would fail.
  struct Case {
    std::string ref, field;
  } cases[] = {{"COW", "Reset"}, {"DOG", "Action"}, {"ZONE", "Reset"}};
  for (const auto& c : cases) {
    EXPECT_EQ(kZone, RewriteField(kZone, c.ref, c.field, "AFTER→1S"))
        << c.ref << " " << c.field;
  }
}

TEST(KeepStart, RemovesEveryOtherStart) {
  EXPECT_EQ(Replaced("CAT\n    Start:\n", "CAT\n"), KeepStart(kZone, "DOG"));
  EXPECT_EQ(Replaced("DOG\n    Start:\n", "DOG\n"), KeepStart(kZone, "CAT"));
}

}  // namespace
}  // namespace tarnvel::e2e
