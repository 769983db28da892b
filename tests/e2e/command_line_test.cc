// The server's command line, run as an operator or a builder would: flags,
// the zone checker, the log file, and a start-up that cannot listen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/temp_dir.h"

namespace tarnvel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using test::TempDir;

// The server binary run with args in cwd, without TARNVEL_DIR unless
// tarnvelDir is given; its standard output and error go to files of dir.
class ServerRun {
 public:
  // Forks and returns at once; the child alone runs the redirections and the exec. The output
  // names are fixed and the files are truncated on opening, so two runs sharing one TempDir would
  // overwrite each other's output.
  ServerRun(const TempDir& dir, const std::vector<std::string>& args,
            const std::string& cwd, std::optional<std::string> tarnvelDir = {})
      : out_(dir.Path() + "/stdout"), err_(dir.Path() + "/stderr") {
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      // Set or removed explicitly, because the child inherits the environment of the test process
      // and a value there would otherwise decide where the server looks.
      if (tarnvelDir) {
        setenv("TARNVEL_DIR", tarnvelDir->c_str(), 1);
      } else {
        unsetenv("TARNVEL_DIR");
      }
      // The directory changes before the exec, so a relative SERVER_BINARY would be looked up from
      // cwd. _exit leaves without running the exit handlers and buffered output that the child
      // copied from the test process.
      if (chdir(cwd.c_str()) != 0) _exit(127);
      std::vector<char*> argv = {const_cast<char*>(SERVER_BINARY)};
      // The pointers refer to the strings of args, which stay alive until execv replaces the
      // process image.
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SERVER_BINARY, argv.data());
      // Reached only if execv failed. Wait then gives 127, which none of the tests here expects.
      _exit(127);
    }
  }
  // Ends a server that is still running, so a test may simply leave scope. The process is reaped
  // before standard error is read, so the search below sees all that it wrote.
  ~ServerRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // A sanitizer build reports what it finds on standard error.
    const std::string err = Err();
    // This check runs for every ServerRun, so a test fails on a reported fault even if its own
    // expectations held.
    if (err.find("Sanitizer") != std::string::npos ||
        err.find("runtime error:") != std::string::npos) {
      ADD_FAILURE() << "the server reported a fault:\n" << err;
    }
  }

  // The exit status once the process has ended by itself; nothing when it
  // is still running after timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 30000ms) {
    // Polls with WNOHANG rather than blocking, so that a server that hangs costs the test its
    // timeout and no more. An empty result compares unequal to any status, so expecting 0 also
    // fails on a time-out.
    auto until = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is reaped and its number may be used again, so the destructor must not
        // signal it. A further Wait returns nothing at once.
        pid_ = -1;
        // Death by a signal is told apart from an ordinary exit in the shell's way: SIGKILL, 9,
        // gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  void Signal(int sig) { kill(pid_, sig); }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

// Waits until the file at path holds needle.
bool WaitFile(const std::string& path, std::string_view needle,
              std::chrono::milliseconds timeout = 30000ms) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The file is read before the clock is checked, so text already there counts whatever the
  // timeout. The whole file is searched each time, so an earlier occurrence of needle matches too.
  while (ReadFile(path).find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A data directory with the zones of zones (the test world unless given)
// and a configuration for port.
void WriteData(const TempDir& dir, int port,
               const std::string& zones = std::string(E2E_TESTDATA) +
                                          "/zones") {
  dir.Write("data/config.trj",
            "Server.Port: " + std::to_string(port) + "\nStats.Rate: 0s\n%%\n");
  fs::create_directories(dir.Path() + "/data/players");
  // Without the recursive option only the files directly in zones are copied, not its
  // subdirectories.
  fs::copy(zones, dir.Path() + "/data/zones");
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
  struct Case {
    std::string flag, start;
  };
  const Case cases[] = {
      {"--help", "Usage: "},
      {"-h", "Usage: "},
      {"--version", "tarnvel server "},
      {"-V", "tarnvel server "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A fresh directory for each case, since the output files have the same names in every run.
    ServerRun run(dir, {c.flag}, dir.Path());
    EXPECT_EQ(0, run.Wait()) << c.flag;
    EXPECT_TRUE(run.Out().starts_with(c.start)) << c.flag << ": " << run.Out();
    EXPECT_EQ("", run.Err()) << c.flag;
  }
}

TEST(CommandLine, BadFlagPrintsTheReasonAndTheUsage) {
  TempDir dir;
  ServerRun run(dir, {"--bogus"}, dir.Path());
  EXPECT_EQ(2, run.Wait());
  EXPECT_TRUE(
      run.Err().starts_with("flag provided but not defined: --bogus\n"
                            "Usage: "))
      << run.Err();
  EXPECT_EQ("", run.Out());
}

TEST(CommandLine, CheckOfTheBundledWorldFindsNothingFromAnyDirectory) {
  TempDir dir;
  // The server is given the directory that holds the zones, not the zones directory itself.
  // BUNDLED_ZONES must not end in a slash, or parent_path would only strip that.
  const std::string data = fs::path(BUNDLED_ZONES).parent_path().string();
  ServerRun run(dir, {"--check", "--config", data}, dir.Path());
  EXPECT_EQ(0, run.Wait()) << run.Err();
  EXPECT_THAT(run.Out(), StartsWith("Checked the world: "));
  // The leading space matters: without it, "10 warnings" would match as well.
  EXPECT_THAT(run.Out(), HasSubstr(" 0 warnings\n"));
  EXPECT_THAT(run.Err(), HasSubstr("Genesis complete"));
  EXPECT_THAT(run.Err(), Not(HasSubstr("warning")));
  EXPECT_THAT(run.Err(), Not(HasSubstr("Accepting connections")));
}

TEST(CommandLine, CheckNamesEveryMistakeAndFails) {
  TempDir dir;
  dir.Write("data/config.trj", "Stats.Rate: 0s\n%%\n");
  // GATE names four things: SHED and BUCKET have records, WELL and ROPE have none, which makes two
  // warnings. The bucket is not counted as a location.
  dir.Write("data/zones/a_yard.trj",
            "Ref: YARD\nZone: The yard\nDisabled: false\n%%\n"
            "Ref: GATE\nName: Gate\nStart:\nExits: N→SHED E→WELL\n"
            "Inventory: BUCKET ROPE\n\nThe gate.\n%%\n"
            "Ref: SHED\nName: Shed\nExits: S→GATE\n\nA shed.\n%%\n"
            "Ref: BUCKET\nName: a bucket\n%%\n");
  // The first record has no Zone field, which is the third warning. The file is skipped, so ROOM
  // is missing from the count of 2 locations.
  dir.Write("data/zones/b_lost.trj",
            "Ref: LOST\nDisabled: false\n%%\n"
            "Ref: ROOM\nName: Room\nExits: N→ROOM\n%%\n");
  ServerRun run(dir, {"--check", "-c", dir.Path() + "/data/"}, dir.Path());
  EXPECT_EQ(1, run.Wait()) << run.Err();
  const std::string zones = dir.Path() + "/data/zones/";
  // The whole output is compared, so the order of the findings counts too, and so does the single
  // slash in the paths although the flag's value ended in one.
  EXPECT_EQ(zones +
                "a_yard.trj: record GATE: warning: ref not found for "
                "inventory: ROPE\n" +
                zones +
                "a_yard.trj: record GATE: warning: exit east leads "
                "to WELL, which no record of zone YARD has\n" +
                zones +
                "b_lost.trj: warning: zone header not found, "
                "skipping\n"
                "Checked the world: 2 locations, 1 starting, 0 notes, "
                "3 warnings\n",
            run.Out());
  EXPECT_THAT(run.Err(), Not(HasSubstr("warning")));
}

TEST(CommandLine, CheckNamesALocationNoStartReaches) {
  TempDir dir;
  dir.Write("data/config.trj", "Stats.Rate: 0s\n%%\n");
  // GATE and SHED lead to each other, while PIT only leads out, up to SHED. Nothing leads into
  // PIT, hence the warning, and SHED has no exit down, hence the note; the two are counted apart.
  dir.Write("data/zones/yard.trj",
            "Ref: YARD\nZone: The yard\nDisabled: false\n%%\n"
            "Ref: GATE\nName: Gate\nStart:\nExits: N→SHED\n\nThe gate.\n%%\n"
            "Ref: SHED\nName: Shed\nExits: S→GATE\n\nA shed.\n%%\n"
            "Ref: PIT\nName: Pit\nExits: U→SHED\n\nA pit.\n%%\n");
  ServerRun run(dir, {"--check", "--config=" + dir.Path() + "/data"}, "/");
  EXPECT_EQ(1, run.Wait()) << run.Err();
  EXPECT_EQ(dir.Path() +
                "/data/zones/yard.trj: record PIT: warning: no start location "
                "reaches this location through exits\n" +
                dir.Path() +
                "/data/zones/yard.trj: record PIT: note: exit up to SHED has "
                "no way back: SHED has no exit down\n"
                "Checked the world: 3 locations, 1 starting, 1 note, 1 "
                "warning\n",
            run.Out());
}

TEST(CommandLine, CheckCountsAWarningOfTheConfigurationToo) {
  TempDir dir;
  // "maybe" is no Boolean. The zone below has no findings of its own, so the one warning in the
  // total must be this one, whose text goes to standard error.
  dir.Write("data/config.trj", "Stats.Rate: 0s\nDebug.Events: maybe\n%%\n");
  dir.Write("data/zones/yard.trj",
            "Ref: YARD\nZone: The yard\nDisabled: false\n%%\n"
            "Ref: GATE\nName: Gate\nStart:\nExit:\n\nThe gate.\n%%\n");
  ServerRun run(dir, {"--check", "--config", dir.Path() + "/data"}, "/");
  EXPECT_EQ(1, run.Wait()) << run.Err();
  EXPECT_THAT(run.Err(), HasSubstr("Boolean field has invalid value"));
  EXPECT_EQ("Checked the world: 1 locations, 1 starting, 0 notes, 1 warning\n",
            run.Out());
}

TEST(CommandLine, ServerStartedElsewhereFindsItsDataThroughConfig) {
  TempDir dir;
  WriteData(dir, FreePort());
  ServerRun run(dir, {"--config", dir.Path() + "/data"}, "/");
  ASSERT_TRUE(WaitFile(dir.Path() + "/stderr", "Accepting connections on:"))
      << run.Err();
  EXPECT_THAT(run.Err(), HasSubstr("Using configuration file: " + dir.Path() +
                                   "/data/config.trj"));
  EXPECT_THAT(run.Err(), Not(HasSubstr("TARNVEL_DIR")));
}

TEST(CommandLine, TakenPortEndsStartUpWithStatus1AndNoFault) {
  // A listening socket holds the port the configuration names.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one when binding; getsockname then reads which it
  // was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, listen(holder, 1));
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  TempDir dir;
  // The bundled world has things whose timers run from the start.
  WriteData(dir, ntohs(addr.sin_port), BUNDLED_ZONES);
  {
    // The server must be gone before the holder closes, or the port would be free again. The
    // destructor at the end of this block also makes the check for a reported fault.
    ServerRun run(dir, {}, dir.Path(), dir.Path() + "/data/");
    EXPECT_EQ(1, run.Wait()) << run.Err();
    EXPECT_THAT(run.Err(), HasSubstr("Error setting up listener: listen tcp "));
    // The world was already built when listening failed, so the shutdown had its things to take
    // down.
    EXPECT_THAT(run.Err(), HasSubstr("Genesis complete"));
  }
  close(holder);
}

TEST(CommandLine, LogFileTakesTheLogAndIsReopenedOnHangup) {
  TempDir dir;
  WriteData(dir, FreePort());
  const std::string log = dir.Path() + "/server.log";
  ServerRun run(dir, {"--log-file", log, "-c", dir.Path() + "/data/"},
                dir.Path());
  ASSERT_TRUE(WaitFile(log, "Accepting connections on:")) << ReadFile(log);
  EXPECT_THAT(ReadFile(log), HasSubstr("Server started"));
  EXPECT_EQ("", run.Err());

  // Rotation renames the file and asks for a new one.
  fs::rename(log, log + ".1");
  // An open descriptor follows the renamed file, so until the signal is handled the server keeps
  // writing to the old one.
  run.Signal(SIGHUP);
  // Waiting on the original name proves that a new file was created there; the next two checks
  // show that the earlier lines stayed in the renamed file and the notice did not go there.
  ASSERT_TRUE(WaitFile(log, "Log file reopened")) << ReadFile(log + ".1");
  EXPECT_THAT(ReadFile(log + ".1"), Not(HasSubstr("Log file reopened")));
  EXPECT_THAT(ReadFile(log + ".1"), HasSubstr("Accepting connections on:"));
  EXPECT_FALSE(run.Wait(100ms).has_value()) << "SIGHUP ended the server";
}

TEST(CommandLine, UnwritableLogFileStopsStartUp) {
  TempDir dir;
  // The parent directories do not exist, so the file cannot be created, and the reason has to
  // appear on standard error instead.
  ServerRun run(dir, {"--log-file", dir.Path() + "/no/such/dir/server.log"},
                dir.Path());
  EXPECT_EQ(1, run.Wait());
  EXPECT_THAT(run.Err(), HasSubstr("Cannot open the log file: open " +
                                   dir.Path() + "/no/such/dir/server.log: "));
}

}  // namespace
}  // namespace tarnvel::e2e
