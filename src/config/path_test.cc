/*
 * Runs the lexical functions over tables of inputs and expected results, then ReadFile on a real
 * file, a missing one and a directory. The real file is this source itself, so it must be readable
 * under its compiled-in path when the test runs.
 */
#include "config/path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tarnvel::config {
namespace {

TEST(Clean, RemovesDotsDoubledAndTrailingSeparators) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {".", "."},
      {"a/b/", "a/b"},
      {"a//b/./c", "a/b/c"},
      {"a/b/../c", "a/c"},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"/../a", "/a"},
      {"/", "/"},
      {"a/..", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Clean(in), want) << in;
}

TEST(Join, SkipsEmptyElementsAndCleans) {
  // The leading ".." survives because no earlier name exists for it to cancel.
  EXPECT_EQ(Join("..", "data"), "../data");
  EXPECT_EQ(Join("/srv/data/", "config.trj"), "/srv/data/config.trj");
  EXPECT_EQ(Join("", "x"), "x");
  EXPECT_EQ(Join("x", ""), "x");
  EXPECT_EQ(Join("", ""), "");
}

TEST(DirAndBase, SplitAtTheLastSeparator) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"../data/config.trj", "../data", "config.trj"},
      {"config.trj", ".", "config.trj"},
      {"/x", "/", "x"},
      {"a/b/", "a/b", "b"},
  };
  // For "a/b/" the two do not split one string: Dir cuts at the trailing slash, Base strips it
  // first.
  for (const auto& [in, dir, base] : cases) {
    EXPECT_EQ(Dir(in), dir) << in;
    EXPECT_EQ(Base(in), base) << in;
  }
}

TEST(ReadFile, ReturnsTheWholeFileOrAnError) {
  auto self = ReadFile(__FILE__);
  ASSERT_TRUE(self.has_value()) << self.error().ToString();
  // The text sought is this test's own name, so the source is bound to contain it.
  EXPECT_NE(self->find("ReturnsTheWholeFileOrAnError"), std::string::npos);

  auto missing = ReadFile("/nonexistent/file.trj");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().ToString(),
            "open /nonexistent/file.trj: No such file or directory");
  EXPECT_EQ(ENOENT, missing.error().code);

  const std::string dir = Dir(__FILE__);
  // Opening a directory for reading succeeds; the failure comes from the read, hence the other
  // message prefix.
  auto directory = ReadFile(dir);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ("read " + dir + ": Is a directory", directory.error().ToString());
  EXPECT_EQ(EISDIR, directory.error().code);
}

}  // namespace
}  // namespace tarnvel::config
