#include "core/file_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnvel::core {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Stand-ins for the system calls: a write that passes on at most chunk bytes
// a call and fails once budget bytes have gone, and an fsync that fails on
// call number failSync (counting from 1).
struct Faults {
  size_t chunk = SIZE_MAX;
  size_t budget = SIZE_MAX;
  int failSync = 0;
  int syncs = 0;
};
Faults faults;

ssize_t faultyWrite(int fd, const void* data, size_t size) {
  if (faults.budget == 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t n = std::min({size, faults.chunk, faults.budget});
  faults.budget -= n;
  return ::write(fd, data, n);
}

int faultyFsync(int fd) {
  if (++faults.syncs == faults.failSync) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnvel_replace_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    path_ = dir_ + "/player.trj";
    tmp_ = dir_ + "/player.tmp";
    faults = Faults{};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteOld(std::string_view text) { std::ofstream(path_) << text; }

  std::string Contents() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::expected<void, FileError> Replace(std::string_view data) {
    return ReplaceFile(path_, tmp_, data, FileOps{faultyWrite, faultyFsync});
  }

  std::string dir_, path_, tmp_;
};

TEST_F(ReplaceFileTest, WritesEverythingWithMode0660WhateverTheMask) {
  WriteOld("old");
  const mode_t mask = ::umask(077);
  auto done = ReplaceFile(path_, tmp_, "new contents");
  ::umask(mask);
  ASSERT_TRUE(done) << done.error().ToString();
  EXPECT_EQ("new contents", Contents());
  struct stat st {};
  ASSERT_EQ(0, ::stat(path_.c_str(), &st));
  EXPECT_EQ(0660u, st.st_mode & 0777);
  EXPECT_FALSE(std::filesystem::exists(tmp_));
}

TEST_F(ReplaceFileTest, ShortWritesAreCompleted) {
  faults.chunk = 1;
  ASSERT_TRUE(Replace("byte by byte"));
  EXPECT_EQ("byte by byte", Contents());
  // Both the file and its directory were flushed.
  EXPECT_EQ(2, faults.syncs);
}

TEST_F(ReplaceFileTest, FailureBeforeTheRenameKeepsTheOldFile) {
  struct Case {
    std::string name;
    Faults faults;
    std::string error;
  } cases[] = {
      {"first write fails", {.budget = 0}, "write " + tmp_ + ": "},
      {"write fails halfway", {.chunk = 2, .budget = 5}, "write " + tmp_},
      {"file sync fails", {.failSync = 1}, "sync " + tmp_ + ": "},
  };
  for (const Case& c : cases) {
    WriteOld("old");
    faults = c.faults;
    auto done = Replace("new contents");
    ASSERT_FALSE(done) << c.name;
    EXPECT_THAT(done.error().ToString(), StartsWith(c.error)) << c.name;
    EXPECT_EQ("old", Contents()) << c.name;
  }
}

TEST_F(ReplaceFileTest, TemporaryFileThatCannotBeCreatedKeepsTheOldFile) {
  WriteOld("old");
  std::filesystem::create_directory(tmp_);
  auto done = Replace("new");
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error().ToString(), StartsWith("create " + tmp_ + ": "));
  EXPECT_EQ("old", Contents());
}

TEST_F(ReplaceFileTest, OldTemporaryFileIsTruncated) {
  std::ofstream(tmp_) << "a much longer leftover of an earlier failure";
  ASSERT_TRUE(Replace("short"));
  EXPECT_EQ("short", Contents());
}

TEST_F(ReplaceFileTest, DirectorySyncFailureIsReported) {
  WriteOld("old");
  faults.failSync = 2;
  auto done = Replace("new");
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error().ToString(), HasSubstr("sync " + dir_ + ": "));
  // The rename happened; only its durability is in doubt.
  EXPECT_EQ("new", Contents());
}

}  // namespace
}  // namespace tarnvel::core
