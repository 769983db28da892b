#include "login/player_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace tarnvel::login {
namespace {

using ::testing::HasSubstr;

class ReadPlayerFileTest : public ::testing::Test {
 protected:
  test::TempDir tmp_{"playerfile"};
  const std::string dir_ = tmp_.Path();
};

TEST_F(ReadPlayerFileTest, ReadsAFileLargerThanOneBufferWhole) {
  std::string content(20000, 'x');
  content += "end";
  std::ofstream(dir_ + "/p.trj") << content;
  auto got = ReadPlayerFile(dir_ + "/p.trj");
  ASSERT_TRUE(got.has_value()) << got.error().ToString();
  EXPECT_EQ(content, *got);
}

// Only an absent file is the player's "incorrect"; anything else in the
// way is a fault to report, naming the file and the error.
TEST_F(ReadPlayerFileTest, TellsAMissingFileFromOneThatCannotBeRead) {
  std::filesystem::create_directory(dir_ + "/dir.trj");
  std::ofstream(dir_ + "/plain") << "x";
  struct Case {
    std::string path;
    bool missing;
    std::string text;
  };
  const Case cases[] = {
      {dir_ + "/none.trj", true,
       "open " + dir_ + "/none.trj: No such file or directory"},
      {dir_ + "/plain/x.trj", true,
       "open " + dir_ + "/plain/x.trj: Not a directory"},
      {dir_ + "/dir.trj", false, "read " + dir_ + "/dir.trj: Is a directory"},
  };
  for (const Case& c : cases) {
    auto got = ReadPlayerFile(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(c.missing, got.error().missing) << c.path;
    EXPECT_EQ(c.text, got.error().ToString()) << c.path;
  }
}

// Run in a child process, which may use up its descriptors freely.
TEST_F(ReadPlayerFileTest, OutOfDescriptorsIsNoMissingFile) {
  const std::string path = dir_ + "/p.trj";
  std::ofstream(path) << "x";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A sanitizer build checks a dynamic type the first time it meets it
    // through a pipe of its own: have the error text formatted once while
    // descriptors are left.
    (void)ReadPlayerFile(dir_ + "/absent.trj");
    rlimit lim{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &lim);
    int fd = ::open("/dev/null", O_RDONLY);
    while (fd >= 0 && ::dup(fd) >= 0) {
    }
    auto got = ReadPlayerFile(path);
    bool right = !got && !got.error().missing &&
                 got.error().text == "open " + path + ": Too many open files";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(EndsWithRecordEnd, TellsAWholeFileFromOneCutShort) {
  struct Case {
    std::string content;
    bool whole;
  };
  const Case cases[] = {
      {"Account: x\n%%\nName: Ann\n%%\n", true},
      {"Account: x\n%%\nName: Ann\n%%", true},
      {"Account: x\n%%\nName: Ann\n%%  \r\n\n\n", true},
      {"%%\n", true},
      {"Account: x\n%%\nName: An", false},
      {"Account: x\n%%\nName: Ann\n%", false},
      {"Account: x\n%%\nName: Ann\n\nFree text\n", false},
      // In free text an indented "%%" is text, not the end of a record.
      {"Account: x\n%%\nName: Ann\n\nText\n  %%\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.whole, EndsWithRecordEnd(c.content))
        << testing::PrintToString(c.content);
  }
}

}  // namespace
}  // namespace tarnvel::login
