#include "core/file_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/path.h"
#include "support/temp_dir.h"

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
  void SetUp() override { faults = Faults{}; }

  void WriteOld(std::string_view text) { std::ofstream(path_) << text; }

  // The file at path_, or "" when there is none.
  std::string Contents() const { return config::ReadFile(path_).value_or(""); }

  std::expected<void, FileError> Replace(std::string_view data) {
    return ReplaceFile(path_, tmp_, data, FileOps{faultyWrite, faultyFsync});
  }

  test::TempDir dir_{"replace"};
  const std::string path_ = dir_.File("player.trj");
  const std::string tmp_ = dir_.File("player.tmp");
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
  EXPECT_THAT(done.error().ToString(), HasSubstr("sync " + dir_.Path() + ": "));
  // The rename happened; only its durability is in doubt.
  EXPECT_EQ("new", Contents());
}

// For ReplaceFiles, whose fsyncs run side by side: fails the sync of any
// file whose name has "bad" in it and of the directory "flaky".
std::string pathOf(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

int badPathFsync(int fd) {
  const std::string name = std::filesystem::path(pathOf(fd)).filename();
  if (name.find("bad") != std::string::npos || name == "flaky") {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

ssize_t badPathWrite(int fd, const void* data, size_t size) {
  const std::string name = std::filesystem::path(pathOf(fd)).filename();
  if (name.find("nospace") != std::string::npos) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

class ReplaceFilesTest : public ReplaceFileTest {
 protected:
  // Files named names in directory sub of the test's directory, each with
  // old content "old <name>"; returns the replacements, new content
  // "new <name>".
  std::vector<Replacement> Files(const std::string& sub,
                                 const std::vector<std::string>& names) {
    std::filesystem::create_directories(dir_.File(sub));
    std::vector<Replacement> files;
    for (const std::string& name : names) {
      const std::string base = dir_.File(sub + "/" + name);
      std::ofstream(base + ".trj") << "old " << name;
      texts_.push_back(std::make_unique<std::string>("new " + name));
      files.push_back({base + ".trj", base + ".tmp", *texts_.back()});
    }
    return files;
  }

  static std::string Read(const std::string& path) {
    return config::ReadFile(path).value_or("");
  }

  std::vector<std::unique_ptr<std::string>> texts_;
};

TEST_F(ReplaceFilesTest, EachFileFailsOnlyForTheStepsThatCoveredIt) {
  // Fourteen files in two directories: some fail their own write or sync,
  // and every file renamed into the directory that cannot be flushed is
  // reported, though its rename happened.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("p" + std::to_string(i));
  names[3] = "p3bad";
  names[7] = "p7nospace";
  names[9] = "p9bad";
  std::vector<Replacement> files = Files("good", names);
  for (Replacement& f : Files("flaky", {"q0", "q1"})) files.push_back(f);

  auto results = ReplaceFiles(files, FileOps{badPathWrite, badPathFsync}, 4);
  ASSERT_EQ(files.size(), results.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name =
        std::filesystem::path(files[i].path).stem().string();
    std::string error;
    if (name.find("nospace") != std::string::npos) {
      error = "write " + files[i].tmp + ": No space left on device";
    } else if (name.find("bad") != std::string::npos) {
      error = "sync " + files[i].tmp + ": ";
    } else if (name[0] == 'q') {
      error = "sync " + dir_.File("flaky") + ": ";
    }
    if (error.empty()) {
      EXPECT_TRUE(results[i]) << name << ": " << results[i].error().text;
    } else {
      ASSERT_FALSE(results[i]) << name;
      EXPECT_THAT(results[i].error().ToString(), StartsWith(error)) << name;
    }
    // Only a failure before the rename keeps the old file.
    const bool renamed = error.empty() || name[0] == 'q';
    EXPECT_EQ((renamed ? "new " : "old ") + name, Read(files[i].path)) << name;
  }
}

TEST_F(ReplaceFilesTest, ManyFilesLandWithTheirOwnContent) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("f" + std::to_string(i));
  std::vector<Replacement> files = Files("many", names);
  auto results = ReplaceFiles(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().text;
    EXPECT_EQ("new " + names[i], Read(files[i].path));
    EXPECT_FALSE(std::filesystem::exists(files[i].tmp));
  }
}

// The descriptors open in this process now.
int OpenDescriptors() {
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                    std::filesystem::directory_iterator()));
}

TEST_F(ReplaceFilesTest, ABatchLandsWithFewDescriptorsToSpare) {
  // A full server has its connections' descriptors open and only a few
  // dozen to spare: a batch of 256 must still land whole.
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) names.push_back("f" + std::to_string(i));
  std::vector<Replacement> files = Files("tight", names);
  rlimit old{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &old));
  rlimit tight = old;
  // The chunk's files, one held old file per chunk member, the directory
  // and the sync threads' own needs fit; a whole batch at once does not.
  tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 80);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &tight));
  auto results = ReplaceFiles(files);
  ::setrlimit(RLIMIT_NOFILE, &old);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().text;
    EXPECT_EQ("new " + names[i], Read(files[i].path));
  }
}

}  // namespace
}  // namespace tarnvel::core
