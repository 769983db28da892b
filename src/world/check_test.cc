#include "world/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "core/bwl.h"
#include "log/log.h"
#include "world/test_load.h"

namespace tarnvel::world {
namespace {

using ::testing::IsSupersetOf;

// Check's lines, without their date prefix.
std::vector<std::string> Checked(int& warnings) {
  std::vector<std::string> lines;
  log::SetSink([&lines](std::string_view line) {
    line.remove_prefix(std::min<size_t>(20, line.size()));
    if (line.ends_with('\n')) line.remove_suffix(1);
    lines.emplace_back(line);
  });
  {
    std::lock_guard lock(core::BWL);
    warnings = Check();
  }
  log::SetSink(nullptr);
  return lines;
}

TEST(Check, NamesWhatLoadingPassesOverInSilence) {
  const int64_t before = log::Warnings();
  LoadedWorld w(std::string(TESTDATA_DIR) + "/checks");
  const std::vector<std::string> loadWarnings = {
      "load warning, ref not found for inventory: GHOST",
      "load warning, zone header not found, skipping: " +
          std::string(TESTDATA_DIR) + "/checks/zones/b_noheader.trj"};
  EXPECT_THAT(w.Lines(), IsSupersetOf(loadWarnings));
  int warnings = 0;
  auto lines = Checked(warnings);
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre(
                         "check warning, exit to a ref no record has: "
                         "CHECKS:HALL east -> CHECKS:NOWHERE",
                         "check warning, no start reaches location: "
                         "CHECKS:CELLAR (Cellar)"));
  EXPECT_EQ(2, warnings);
  EXPECT_EQ(4, log::Warnings() - before);
}

TEST(Check, WorldWithoutStartLocationIsAWarning) {
  LoadedWorld w(std::string(TESTDATA_DIR) + "/loops");
  int warnings = 0;
  auto lines = Checked(warnings);
  EXPECT_THAT(lines, ::testing::Contains("check warning, no start location"));
  EXPECT_EQ(1, warnings);
}

TEST(Check, BundledWorldIsClean) {
  const int64_t before = log::Warnings();
  LoadedWorld w(kBundled);
  int warnings = 0;
  auto lines = Checked(warnings);
  EXPECT_EQ(0, warnings) << ::testing::PrintToString(lines);
  EXPECT_EQ(0, log::Warnings() - before)
      << ::testing::PrintToString(w.Lines());
}

}  // namespace
}  // namespace tarnvel::world
