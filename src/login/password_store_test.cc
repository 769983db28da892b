/*
 * Drives the password functions with real hashing at a tiny cost and real files. UpgradedHeader
 * and VerifyCeiling are called directly; the pool-backed functions return coroutines, which
 * RunOnTestThread carries to completion while the fixture's two workers hash. The header and
 * upgrade tests start from the account in old_account.trj. The last test leaves passwords aside
 * and checks the pool's own concurrency bound.
 */
#include "login/password_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/path.h"
#include "login/hash_pool.h"
#include "login/password.h"
#include "recordjar/recordjar.h"
#include "support/temp_dir.h"

namespace tarnvel::login {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Fixture(const std::string& name) {
  return config::ReadFile(std::string(TESTDATA_DIR) + "/" + name).value_or("");
}

recordjar::Jar ReadJar(std::string_view text) {
  std::istringstream in{std::string(text)};
  return recordjar::Read(in, "description");
}

// Runs one coroutine on an io_context of the test thread to its end.
template <typename T>
T RunOnTestThread(asio::awaitable<T> a) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, std::move(a), [&](std::exception_ptr e, T v) {
    // An exception thrown here leaves through io.run(), so a failing coroutine fails its test and
    // the empty result is not dereferenced.
    if (e) std::rethrow_exception(e);
    result = std::move(v);
  });
  io.run();
  return std::move(*result);
}

TEST(UpgradedHeader, ReplacesPasswordAndEmptiesSaltKeepingEveryOtherByte) {
  const std::string raw = Fixture("old_account.trj");
  const std::string hash =
      "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo";
  auto out = UpgradedHeader(raw, hash);
  ASSERT_TRUE(out.has_value()) << out.error().ToString();

  // Skips the three characters of the first separator, so everything after the header is compared
  // byte for byte.
  const std::string rest = raw.substr(raw.find("%%\n") + 3);
  EXPECT_EQ(rest, out->substr(out->find("%%\n") + 3));
  recordjar::Jar want = ReadJar(raw);
  want[0]["PASSWORD"] = hash;
  want[0]["SALT"] = "";
  EXPECT_EQ(want, ReadJar(*out));
  EXPECT_THAT(*out, HasSubstr("Password: " + hash + "\n"));
  EXPECT_THAT(*out, HasSubstr("Permissions: ADMIN\n"));
}

TEST(UpgradedHeader, RefusesWhatIsNoAccountFile) {
  // None of these has a "%%" line, so headerEnd returns npos; the last does hold fields, so an
  // unterminated header is refused too.
  for (std::string raw : {std::string(""), std::string("// only a comment\n"),
                          std::string("Account: x\nPassword: y\n")}) {
    EXPECT_FALSE(UpgradedHeader(raw, "$argon2id$x").has_value()) << raw;
  }
}

TEST(VerifyCeiling, IsFourTimesTheCostButNeverBelowItsFloor) {
  // Passes and memory are clamped apart: {1, 8} gives 4 and 32, both below the floor, while 2
  // passes and 19 MiB give 8, just the floor, and 76 MiB, above it.
  EXPECT_EQ((HashCost{8, 64 * 1024}), VerifyCeiling({1, 8}));
  EXPECT_EQ((HashCost{8, 76 * 1024}), VerifyCeiling({2, 19 * 1024}));
  EXPECT_EQ((HashCost{12, 256 * 1024}), VerifyCeiling({3, 64 * 1024}));
}

class PasswordStore : public testing::Test {
 protected:
  static constexpr HashCost kCost = {1, 64};
  HashPool pool_{2};
};

// The work runs on the pool, and the coroutine carries on where it was
// started, on the thread running its executor.
TEST_F(PasswordStore, HashesOnThePoolAndResumesOnTheCallersExecutor) {
  const auto test = std::this_thread::get_id();
  std::thread::id before, after;
  // The closure holding the captures is a temporary; it lives until this full expression ends, and
  // RunOnTestThread finishes the coroutine within it.
  auto result = RunOnTestThread([&]() -> asio::awaitable<Verdict> {
    before = std::this_thread::get_id();
    auto hash = co_await NewPasswordHash(pool_, kCost, "correct horse");
    // ASSERT_TRUE would not compile here, as its plain return is not allowed in a coroutine.
    EXPECT_TRUE(hash.has_value());
    Verdict v = co_await CheckPassword(pool_, kCost, hash.value_or(""), "",
                                       "correct horse");
    after = std::this_thread::get_id();
    co_return v;
  }());
  EXPECT_EQ(Verdict::kRight, result);
  EXPECT_EQ(test, before);
  EXPECT_EQ(test, after);
}

// An unknown account ID is checked against a record of the configured
// cost; a cost the library refuses checks nothing rather than fail.
TEST_F(PasswordStore, UnknownAccountIsCheckedAgainstARecordOfTheCost) {
  EXPECT_TRUE(RunOnTestThread(CheckUnknownAccount(pool_, kCost, "guess")));
  EXPECT_TRUE(RunOnTestThread(CheckUnknownAccount(pool_, kCost, "again")));
  // HashPassword refuses this cost, so dummyRecord keeps an empty string for it and there is
  // nothing to verify against.
  EXPECT_FALSE(RunOnTestThread(CheckUnknownAccount(pool_, {0, 0}, "guess")));
}

TEST_F(PasswordStore, UpgradeRewritesTheFileAndTheNewHashMatches) {
  const test::TempDir tmp("password_store");
  const std::filesystem::path dir = tmp.Path();
  const std::string salt = NewSalt(32);
  std::string raw = Fixture("old_account.trj");
  const std::string oldSalt = "rVF-yyBjOlGA9-QcWpP2uDnvDfcKOTPFVRU1xv0sbI4=";
  // UpgradeAccount does not check the old digest, so the salt can change beneath it. If the
  // fixture lacks the old salt, find returns npos and replace throws.
  raw.replace(raw.find(oldSalt), oldSalt.size(), salt);
  const std::string path = (dir / "a.trj").string();
  // The temporary stream closes as this statement ends, so the content is written out before the
  // upgrade starts.
  std::ofstream(path) << raw;

  Upgrade up = RunOnTestThread(UpgradeAccount(
      pool_, kCost, path, (dir / "a.tmp").string(), raw, "correct horse"));
  ASSERT_TRUE(up.written.has_value()) << up.written.error().ToString();
  EXPECT_THAT(up.hash, StartsWith("$argon2id$v=19$m=64,t=1,p=1$"));
  std::ifstream in(path);
  recordjar::Jar jar = recordjar::Read(in, "description");
  ASSERT_EQ(3u, jar.size());
  EXPECT_EQ(up.hash, jar[0]["PASSWORD"]);
  EXPECT_EQ("", jar[0]["SALT"]);
  EXPECT_EQ(Verdict::kRight,
            VerifyPassword(jar[0]["PASSWORD"], "", "correct horse",
                           VerifyCeiling(kCost)));
  std::filesystem::remove_all(dir);
}

TEST_F(PasswordStore, FailedWriteLeavesTheOldFile) {
  const std::string raw = Fixture("old_account.trj");
  Upgrade up =
      RunOnTestThread(UpgradeAccount(pool_, kCost, "/nonexistent/dir/a.trj",
                                     "/nonexistent/dir/a.tmp", raw, "pw"));
  // Hashing comes before writing, so the new hash is returned even when the file could not be
  // replaced.
  EXPECT_FALSE(up.hash.empty());
  ASSERT_FALSE(up.written.has_value());
  EXPECT_THAT(up.written.error().ToString(), HasSubstr("/nonexistent/dir"));
}

// However many jobs wait, no more run at once than the pool has workers.
TEST(HashPool, RunsNoMoreJobsAtOnceThanItHasWorkers) {
  // Declared outside the inner block because the jobs hold references to these; the pool is
  // destroyed before the totals are read.
  std::mutex mu;
  std::condition_variable changed;
  int active = 0, most = 0, done = 0;
  bool open = false;
  {
    HashPool pool(2);
    for (int i = 0; i < 6; ++i) {
      pool.Post([&] {
        std::unique_lock lock(mu);
        most = std::max(most, ++active);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --active;
        ++done;
      });
    }
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return active == 2; }));
    }
    // Two jobs running and four queued: Pending counts both.
    EXPECT_EQ(6u, pool.Pending());
    {
      // Set under mu, so a job cannot test open, miss the notification and then sleep.
      std::lock_guard lock(mu);
      open = true;
    }
    changed.notify_all();
  }
  EXPECT_EQ(6, done);
  EXPECT_EQ(2, most);
}

}  // namespace
}  // namespace tarnvel::login
