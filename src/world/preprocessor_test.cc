/*
 * Checks reference expansion by running small hand-written jars through PreProcessor and comparing
 * both the resulting fields and the logged warnings. Process ties the two together: it captures
 * the log while the jar is expanded, then hands back the changed jar and the lines. Most cases sit
 * in one table, while file and record names in warnings, duplicate references and untouched values
 * have tests of their own. AtRefs is tested separately with inputs that mirror the table, since it
 * has to find the same references.
 */
#include "world/preprocessor.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "log/log.h"
#include "log/place.h"

namespace tarnvel::world {
namespace {

// Collects the text of logged lines, without their date prefix.
class CapturedLog {
 public:
  // The sink is shared by the whole program and the lambda holds this, so only one capture can be
  // active at a time.
  CapturedLog() {
    log::SetFormat(log::Format::kShort);
    log::SetSink([this](std::string_view line) {
      // "2006/01/02 15:04:05 " and the trailing line feed.
      line.remove_prefix(std::min<size_t>(20, line.size()));
      // The test comes after the prefix is cut, so a line that held nothing more ends up empty
      // rather than failing.
      if (line.ends_with('\n')) line.remove_suffix(1);
      lines_.emplace_back(line);
    });
  }
  // Without this the sink would go on writing into lines_ after the vector is destroyed.
  ~CapturedLog() { log::SetSink(nullptr); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// Takes the jar by value, because PreProcessor changes it in place and the callers still need
// their input. The lines are copied out before log is destroyed at the end of the function.
recordjar::Jar Process(recordjar::Jar jar, std::vector<std::string>* lines) {
  CapturedLog log;
  PreProcessor(jar);
  *lines = log.Lines();
  return jar;
}

struct Case {
  std::string name;
  // Position 0 counts as the zone's header, so its warnings carry no record name. That is why the
  // same mistake reads "    @ref ..." in a first record but "    record X: @ref ..." in a second
  // one.
  recordjar::Jar in;
  // Field values expected afterwards, per record position.
  std::vector<std::tuple<size_t, std::string, std::string>> want;
  // Log lines after "  Pre-processing".
  std::vector<std::string> log;
};

// The loop case shows how the warning is built. Expanding A's "@B" goes to B's "@A" and from there
// back to A's "@B", with "@B, @A, " already seen. The closing @B is dropped and logged as "loop:
// @B, @A, @B". Both fields were overwritten with the empty result on the way back, so record B has
// nothing left to expand and only one line is logged.
TEST(PreProcessor, ExpandsReferences) {
  const std::vector<Case> cases = {
      {"reference is case-insensitive",
       {{{"REF", "LAMP"}, {"NAME", "a brass lamp"}},
        {{"REF", "CUPBOARD"}, {"NAME", "@lamp"}}},
       {{1, "NAME", "a brass lamp"}},
       {}},
      {"two references with text between",
       {{{"REF", "A"}, {"ALIASES", "APPLE"}},
        {{"REF", "B"}, {"ALIASES", "PEAR +RIPE"}},
        {{"REF", "C"}, {"ALIASES", "@A @B"}}},
       {{2, "ALIASES", "APPLE PEAR +RIPE"}},
       {}},
      {"punctuation after a reference stays",
       {{{"REF", "HALL"}, {"DESCRIPTION", "A long hall"}},
        {{"REF", "X"}, {"DESCRIPTION", "Like @HALL."}}},
       {{1, "DESCRIPTION", "Like A long hall."}},
       {}},
      {"text after a reference stays",
       {{{"REF", "HALL"}, {"DESCRIPTION", "A long hall."}},
        {{"REF", "X"}, {"DESCRIPTION", "@HALL The door is open."}}},
       {{1, "DESCRIPTION", "A long hall. The door is open."}},
       {}},
      {"missing record is logged and removed",
       {{{"REF", "X"}, {"DESCRIPTION", "Go @NOWHERE now"}}},
       {{0, "DESCRIPTION", "Go  now"}},
       {"    @ref record not found, field: DESCRIPTION, @ref: @NOWHERE"}},
      {"an @ inside a word is a reference",
       {{{"REF", "X"}, {"WRITING", "price 2@each"}}},
       {{0, "WRITING", "price 2"}},
       {"    @ref record not found, field: WRITING, @ref: @EACH"}},
      {"lone @ and @ before a non-name character stay",
       {{{"REF", "X"}, {"WRITING", "meet @ noon, @! and @"}}},
       {{0, "WRITING", "meet @ noon, @! and @"}},
       {}},
      {"missing field is logged and removed",
       {{{"REF", "LAMP"}, {"NAME", "a lamp"}},
        {{"REF", "X"}, {"WRITING", "see @LAMP"}}},
       {{1, "WRITING", "see "}},
       {"    record X: @ref field not found, ref: LAMP, field: WRITING"}},
      {"two records referring to each other",
       {{{"REF", "A"}, {"DESCRIPTION", "@B"}},
        {{"REF", "B"}, {"DESCRIPTION", "@A"}}},
       {{0, "DESCRIPTION", ""}, {1, "DESCRIPTION", ""}},
       {"    @ref Loop: A, field: DESCRIPTION, loop: @B, @A, @B"}},
      {"reference on REF is removed and not looked up",
       {{{"REF", "@X"}, {"NAME", "odd"}}, {{"REF", "Y"}, {"NAME", "@X"}}},
       {{0, "REF", ""}, {1, "NAME", ""}},
       {"    @ref not allowed on REF fields: @X",
        "    record Y: @ref record not found, field: NAME, @ref: @X"}},
      {"cross-zone reference expands only the part before the colon",
       {{{"REF", "FOREST"}, {"EXITS", "N→L2"}},
        {{"REF", "X"}, {"EXITS", "@FOREST:L1"}}},
       {{1, "EXITS", "N→L2:L1"}},
       {}},
      {"cross-zone reference to no record of this zone",
       {{{"REF", "X"}, {"DESCRIPTION", "@FOREST:L1"}}},
       {{0, "DESCRIPTION", ":L1"}},
       {"    @ref record not found, field: DESCRIPTION, @ref: @FOREST"}},
      {"references chain and the referenced field is expanded in place",
       {{{"REF", "A"}, {"NAME", "@B"}},
        {{"REF", "B"}, {"NAME", "big @C"}},
        {{"REF", "C"}, {"NAME", "dog"}}},
       {{0, "NAME", "big dog"}, {1, "NAME", "big dog"}, {2, "NAME", "dog"}},
       {}},
      {"names may hold letters of any script, digits, - and _",
       {{{"REF", "KÄSE-2_b"}, {"NAME", "cheese"}},
        {{"REF", "X"}, {"NAME", "@käse-2_B!"}}},
       {{1, "NAME", "cheese!"}},
       {}},
      {"the header record is processed too",
       {{{"ZONE", "@T"}, {"REF", "Z"}}, {{"REF", "T"}, {"ZONE", "Town"}}},
       {{0, "ZONE", "Town"}},
       {}},
      {"a reference at the end of a multi-line value",
       {{{"REF", "A"}, {"DESCRIPTION", "one\ntwo"}},
        {{"REF", "B"}, {"DESCRIPTION", "zero\n@A"}}},
       {{1, "DESCRIPTION", "zero\none\ntwo"}},
       {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<std::string> lines;
    recordjar::Jar out = Process(tc.in, &lines);
    for (const auto& [rec, field, value] : tc.want) {
      // Guards the indexing below. A failure here ends the whole test, so the cases after it do
      // not run.
      ASSERT_LT(rec, out.size());
      EXPECT_EQ(out[rec].at(field), value) << "record " << rec << " " << field;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "  Pre-processing");
    // The first line is the fixed heading, checked above. The rest must match exactly and in
    // order, so an unexpected warning fails a case just as a missing one does.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), tc.log);
  }
}

TEST(PreProcessor, WarningNamesTheFileAndTheRecordAfterTheHeader) {
  // Stays in scope during Process, which is what puts the file name in front of each warning.
  log::InFile file("town.trj");
  std::vector<std::string> lines;
  Process({{{"REF", "TOWN"}, {"ZONE", "@GONE"}},
           {{"REF", "Hall"}, {"NAME", "@NOWHERE"}},
           {{"NAME", "@MISSING"}}},
          &lines);
  // The header's warning names the file alone. "Hall" appears as its decoded keyword HALL, and the
  // record without a REF goes by its position, index 2 giving #3.
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + 1, lines.end()),
      (std::vector<std::string>{
          "    town.trj: @ref record not found, field: ZONE, @ref: @GONE",
          "    town.trj: record HALL: @ref record not found, field: NAME, "
          "@ref: @NOWHERE",
          "    town.trj: record #3: @ref record not found, field: NAME, "
          "@ref: @MISSING"}));
}

// In "@A@B" the second "@" also ends the first name. B is found only because the search resumes
// right after the name A and not after the whole match.
TEST(AtRefs, TakesWhatThePreProcessorExpands) {
  const std::vector<
      std::tuple<std::string, std::string, std::vector<std::string>>>
      cases = {
          {"NAME", "@lamp", {"LAMP"}},
          {"NAME", "the @ref sign", {"REF"}},
          {"WRITING", "price 2@each", {"EACH"}},
          {"ALIASES", "@A @B", {"A", "B"}},
          {"DESCRIPTION", "@A@B, then @C.", {"A", "B", "C"}},
          {"DESCRIPTION", "@FOREST:L1", {"FOREST"}},
          {"WRITING", "meet @ noon, @! and @", {}},
          {"REF", "@X", {}},
          {"NAME", "no reference", {}},
      };
  for (const auto& [field, value, want] : cases) {
    EXPECT_EQ(AtRefs(field, value), want) << field << ": " << value;
  }
}

// "A" and "a" decode to the same keyword, so the second record overwrites the first in the lookup
// and "@A" yields "second".
TEST(PreProcessor, LaterRecordWithTheSameReferenceWins) {
  std::vector<std::string> lines;
  recordjar::Jar out = Process({{{"REF", "A"}, {"NAME", "first"}},
                                {{"REF", "a"}, {"NAME", "second"}},
                                {{"REF", "X"}, {"NAME", "@A"}}},
                               &lines);
  EXPECT_EQ(out[2].at("NAME"), "second");
}

// Runs of spaces, blank lines and trailing blanks must survive, so the whole jar is compared and
// not just one field.
TEST(PreProcessor, ValueWithoutReferencesIsUntouched) {
  const recordjar::Jar in = {
      {{"REF", "A"}, {"DESCRIPTION", "  spaces kept\n\n  and lines  "}}};
  std::vector<std::string> lines;
  EXPECT_EQ(Process(in, &lines), in);
  EXPECT_EQ(lines, std::vector<std::string>{"  Pre-processing"});
}

}  // namespace
}  // namespace tarnvel::world
