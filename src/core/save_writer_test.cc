/*
 * Runs SaveWriter, and the save and quit commands on top of it, against real files in temporary
 * directories, with the write and fsync calls replaced through FileOps where a test needs a stall
 * or a failure. The usual course is to close the gate, hand over a save, wait in HeldAtGate until
 * a writer thread is stuck in its fsync, and check what can still happen meanwhile. The test then
 * opens the gate and calls Drain before it checks files and callbacks. The gate and the sync log
 * are globals shared between tests and writer threads, each behind its own mutex.
 */
#include "core/save_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/path.h"
#include "core/bwl.h"
#include "core/cmd_quit.h"
#include "core/pending_save.h"
#include "core/state.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace tarnvel::core {
namespace {

using test::Done;
using test::Echo;
using test::Refused;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// A gate for the stand-in fsync: while closed, syncing a file whose name
// has "held" in it waits. Directory syncs and other files pass.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  int waiting = 0;
};
Gate gate;

// Finds the path of an open descriptor through its link in /proc/self/fd. readlink adds no
// terminating null, so the string is built from the returned length. A failed call gives an empty
// string, which contains none of the names looked for here.
std::string pathOf(int fd) {
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

int gatedFsync(int fd) {
  if (pathOf(fd).find("held") != std::string::npos) {
    std::unique_lock lock(gate.mu);
    // Counted and announced under gate.mu before the thread sleeps, so HeldAtGate returns true
    // only when a sync has really been entered. The real fsync comes after the wait, so a held
    // save cannot finish early.
    ++gate.waiting;
    gate.cv.notify_all();
    gate.cv.wait(lock, [] { return !gate.closed; });
    --gate.waiting;
  }
  return ::fsync(fd);
}

// Fails every write as a full disk does, with -1 and ENOSPC, whatever the file; the error text the
// tests look for follows from that errno.
ssize_t fullDisk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

const FileOps kGated{::write, gatedFsync};

void CloseGate() {
  std::lock_guard lock(gate.mu);
  gate.closed = true;
}

void OpenGate() {
  {
    std::lock_guard lock(gate.mu);
    gate.closed = false;
  }
  gate.cv.notify_all();
}

// Waits (with a generous cap) until a write is held at the gate.
bool HeldAtGate() {
  std::unique_lock lock(gate.mu);
  return gate.cv.wait_for(lock, 10s, [] { return gate.waiting > 0; });
}

class SaveWriterTest : public ::testing::Test {
 protected:
  // The gate outlives each test, so it is opened on both sides of one.
  void SetUp() override { OpenGate(); }
  void TearDown() override { OpenGate(); }

  // A snapshot of one record named name for the file named key.
  PlayerSnapshot Snapshot(const std::string& key, const std::string& name) {
    return PlayerSnapshot{key, dir_.File(key + ".trj"), dir_.File(key + ".tmp"),
                          recordjar::Jar{{{"Name", name}}}};
  }

  // The player file of key, or "" when there is none.
  std::string Content(const std::string& key) {
    return config::ReadFile(dir_.File(key + ".trj")).value_or("");
  }

  test::TempDir dir_{"writer"};
};

TEST_F(SaveWriterTest, SavesOfOneKeyLandInOrderWhileOtherKeysGoPast) {
  SaveWriter w(2, kGated);
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> done;
  auto record = [&](std::string what) {
    // what is copied, because the parameter is gone once record returns. The test's locals are
    // captured by reference, and mu guards done because two workers may call back at once.
    return [&, what](const SaveResult& r) {
      EXPECT_TRUE(r.has_value()) << what;
      std::lock_guard lock(mu);
      done.push_back(what);
      changed.notify_all();
    };
  };

  CloseGate();
  w.Submit(Snapshot("held", "first"), record("held first"));
  // Makes sure the first save is already in a batch of its own. Handed over sooner, the free save
  // could be taken into the same batch and get stuck with it.
  ASSERT_TRUE(HeldAtGate());
  w.Submit(Snapshot("held", "second"), record("held second"));
  w.Submit(Snapshot("free", "other"), record("free"));
  // The other key's save lands although the held key's is stuck.
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !done.empty(); }));
    EXPECT_THAT(done, ElementsAre("free"));
  }
  // The writer counts a job out just after its callback.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (w.Pending() > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // Of three jobs only free is counted out: the first held save is still at the gate and the
  // second is queued behind it.
  EXPECT_EQ(2u, w.Pending());
  EXPECT_THAT(Content("free"), HasSubstr("other"));
  EXPECT_EQ("", Content("held"));

  OpenGate();
  ASSERT_TRUE(w.Drain(std::chrono::steady_clock::now() + 10s));
  // Read without mu, since after a successful Drain the callbacks have all returned and no job is
  // left to touch done.
  EXPECT_THAT(done, ElementsAre("free", "held first", "held second"));
  EXPECT_THAT(Content("held"), HasSubstr("second"));
}

TEST_F(SaveWriterTest, AfterWaitsForTheKeysEarlierSavesOnly) {
  SaveWriter w(2, kGated);
  bool idleSettled = false;
  // A mark on a key without jobs is still queued and run by a worker, so the plain bool may only
  // be read after Drain.
  w.After("nobody", [&] { idleSettled = true; });
  ASSERT_TRUE(w.Drain(std::chrono::steady_clock::now() + 10s));
  EXPECT_TRUE(idleSettled);

  CloseGate();
  // Atomic because settled is read below while the jobs are still unfinished, with no completed
  // Drain to order the accesses.
  std::atomic<bool> saved{false}, settled{false};
  w.Submit(Snapshot("held", "x"), [&](const SaveResult&) { saved = true; });
  w.After("held", [&] {
    EXPECT_TRUE(saved);
    settled = true;
  });
  ASSERT_TRUE(HeldAtGate());
  // The deadline has passed already, so Drain only tests the count, finds the save and the mark
  // pending, and returns false.
  EXPECT_FALSE(w.Drain(std::chrono::steady_clock::now()));
  EXPECT_FALSE(settled);
  OpenGate();
  ASSERT_TRUE(w.Drain(std::chrono::steady_clock::now() + 10s));
  EXPECT_TRUE(settled);
}

TEST_F(SaveWriterTest, FailedWriteIsReportedAndLeavesTheOldFile) {
  SaveWriter good(1);
  good.Submit(Snapshot("p", "old"), [](const SaveResult&) {});
  // Order by key holds only within one writer, so the old file must be in place before a second
  // writer works on p.
  ASSERT_TRUE(good.Drain(std::chrono::steady_clock::now() + 10s));

  SaveWriter w(1, FileOps{fullDisk, ::fsync});
  std::optional<SaveResult> got;
  w.Submit(Snapshot("p", "new"), [&](const SaveResult& r) { got = r; });
  ASSERT_TRUE(w.Drain(std::chrono::steady_clock::now() + 10s));
  // First that the callback ran at all, then that the result it was given is an error.
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->has_value());
  EXPECT_THAT(got->error().ToString(), HasSubstr("No space left on device"));
  EXPECT_THAT(Content("p"), HasSubstr("old"));
}

// Held like gatedFsync, fails files whose name has "broken" in it, and logs
// the name of every file or directory synced.
std::mutex syncLogMu;
std::vector<std::string> syncLog;

int loggedFsync(int fd) {
  const std::string name = std::filesystem::path(pathOf(fd)).filename();
  {
    std::lock_guard lock(syncLogMu);
    syncLog.push_back(name);
  }
  // The name is logged before this test, so failed and held syncs appear in the log as well. A
  // broken file returns before the gate and never waits there.
  if (name.find("broken") != std::string::npos) {
    errno = EIO;
    return -1;
  }
  return gatedFsync(fd);
}

TEST_F(SaveWriterTest,
       WaitingSavesShareOneFlushAndFailOnlyWhereTheirSyncFails) {
  // With a single worker, everything handed over while it is stuck piles up and is taken together
  // afterwards.
  SaveWriter w(1, FileOps{::write, loggedFsync});
  std::mutex mu;
  std::vector<std::string> done;
  auto record = [&](std::string what) {
    return [&, what](const SaveResult& r) {
      std::lock_guard lock(mu);
      done.push_back(what + (r ? " ok" : " failed: " + r.error().text));
    };
  };
  {
    std::lock_guard lock(syncLogMu);
    syncLog.clear();
  }
  CloseGate();
  w.Submit(Snapshot("held", "h"), record("held"));
  ASSERT_TRUE(HeldAtGate());
  // These wait behind the held batch and go as the next ones.
  w.Submit(Snapshot("a", "a1"), record("a1"));
  w.Submit(Snapshot("broken", "b1"), record("broken1"));
  w.Submit(Snapshot("c", "c1"), record("c1"));
  // Key a is ready already, so this only lengthens its queue. It becomes ready again once a1 is
  // finished, which puts a2 in a later batch than a1, broken and c.
  w.Submit(Snapshot("a", "a2"), record("a2"));
  OpenGate();
  ASSERT_TRUE(w.Drain(std::chrono::steady_clock::now() + 10s));

  const std::string dirName = std::filesystem::path(dir_.Path()).filename();
  {
    std::lock_guard lock(syncLogMu);
    // The held save, then a, broken and c synced together before the
    // directory is, then a's second save on its own.
    ASSERT_EQ(8u, syncLog.size()) << ::testing::PrintToString(syncLog);
    // The eight entries are two for held, three files and one directory for the shared batch, and
    // two for a2. Files show their .tmp names because they are synced before the rename.
    EXPECT_THAT(std::vector(syncLog.begin(), syncLog.begin() + 2),
                ElementsAre("held.tmp", dirName));
    // The order of the file syncs within a batch is left open; only their place before the
    // directory sync is checked.
    EXPECT_THAT(
        std::vector(syncLog.begin() + 2, syncLog.begin() + 5),
        ::testing::UnorderedElementsAre("a.tmp", "broken.tmp", "c.tmp"));
    EXPECT_THAT(std::vector(syncLog.begin() + 5, syncLog.end()),
                ElementsAre(dirName, "a.tmp", dirName));
  }
  // Callbacks of a batch run in the order its keys became ready, so with one worker this order is
  // exact. The failure of broken does not spread to its neighbours a1 and c1.
  EXPECT_THAT(done, ElementsAre("held ok", "a1 ok",
                                "broken1 failed: sync " + dir_.Path() +
                                    "/broken.tmp: Input/output error",
                                "c1 ok", "a2 ok"));
  EXPECT_THAT(Content("a"), HasSubstr("a2"));
  EXPECT_THAT(Content("c"), HasSubstr("c1"));
  EXPECT_EQ("", Content("broken"));
}

TEST_F(SaveWriterTest, DestructionFinishesEverySaveHandedOver) {
  // Declared outside the block so that it outlives the writer, whose destructor may still be
  // running callbacks that count here.
  int finished = 0;
  {
    SaveWriter w(2);
    for (int i = 0; i < 20; ++i) {
      // The keys take turns: k0 gets 0, 3 and so on to 18, k1 ends with 19, and k2 with 17.
      w.Submit(Snapshot("k" + std::to_string(i % 3), std::to_string(i)),
               [&](const SaveResult& r) {
                 // Two workers may add at the same time, hence the atomic add on a plain int; the
                 // read below comes after the destructor has joined them.
                 if (r) __atomic_add_fetch(&finished, 1, __ATOMIC_SEQ_CST);
               });
    }
  }
  EXPECT_EQ(20, finished);
  // The last save of each key is the one in its file.
  EXPECT_THAT(Content("k0"), HasSubstr("18"));
  EXPECT_THAT(Content("k1"), HasSubstr("19"));
  EXPECT_THAT(Content("k2"), HasSubstr("17"));
}

// SAVE and QUIT through a writer: the command takes the snapshot and
// returns, holding no lock while the file is written.
class BackgroundSaveTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    cfg.playerPath = dir_.Path();
    OpenGate();
    hall = Location("Hall", "A big hall.");
    vault = Location("Vault", "");
    bob = Player("Bob", hall);
    // The account names the player file, so Bob's saves are caught by the gate, while a file named
    // for Ann's account would pass it.
    bob->As.Set(AsKey::Account, "held");
    ann = Player("Ann", hall);
    ann->As.Set(AsKey::Account, "free");
    Add(Players, bob);
    Add(Players, ann);
  }

  void TearDown() override {
    // Opened before the writer is destroyed, because its destructor joins the workers and would
    // wait forever for one held at the gate.
    OpenGate();
    // The global pointer does not own the writer, so it is cleared before writer_ goes. The things
    // are released only after that, when no callback can still be running.
    UseWriter(nullptr);
    writer_.reset();
    hall.reset();
    vault.reset();
    bob.reset();
    ann.reset();
    GameTest::TearDown();
  }

  void StartWriter(FileOps ops) {
    writer_ = std::make_unique<SaveWriter>(2, ops);
    UseWriter(writer_.get());
  }

  bool Drain() {
    return writer_->Drain(std::chrono::steady_clock::now() + 10s);
  }

  // The player file of key, or "" when there is none.
  std::string File(const std::string& key) {
    return config::ReadFile(dir_.File(key + ".trj")).value_or("");
  }

  std::unique_ptr<SaveWriter> writer_;
  test::TempDir dir_{"bgsave"};
  ThingPtr hall, vault, bob, ann;
};

TEST_F(BackgroundSaveTest, SaveRepliesInOneMessageOnlyOnceTheFileIsInPlace) {
  StartWriter(kGated);
  CloseGate();
  state s = NewState(bob);
  // Parse returns while the gate is closed, which shows that the command itself does not wait for
  // the file.
  EXPECT_EQ("SAVE", s.Parse("save"));
  ASSERT_NE(nullptr, s.pendingSave);
  ASSERT_TRUE(HeldAtGate());

  // The world goes on while Bob's file is held up.
  EXPECT_THAT(Run(ann, "LOOK"), HasSubstr("[Hall]"));
  EXPECT_THAT(Told(bob), Not(HasSubstr("saved")));
  EXPECT_FALSE(s.pendingSave->Finished());
  EXPECT_EQ("", File("held"));

  OpenGate();
  // Drain waits for the callback as well as the file, so the reply checked below has been sent by
  // now.
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(s.pendingSave->Finished());
  EXPECT_EQ(Echo("save") + Done("You have been saved."), Told(bob));
  EXPECT_THAT(File("held"), HasSubstr("Bob"));
}

TEST_F(BackgroundSaveTest, QuitLeavesOnlyOnceTheFileIsInPlace) {
  StartWriter(kGated);
  ThingPtr sword = Item("sword", bob);
  // The sword has an Origin and the apple has none: the sword must be refused and stay out of the
  // saved file, while the apple is saved with Bob.
  sword->Ref.Set(RefKey::Origin, vault);
  ThingPtr apple = Item("apple", bob);
  CloseGate();
  state s = NewState(bob);
  EXPECT_EQ("QUIT", s.Parse("quit"));
  ASSERT_TRUE(HeldAtGate());

  EXPECT_TRUE(hall->Who.contains(bob->UID()));
  EXPECT_EQ(bob, Find(Players, bob->UID()));
  // Even the echo and the refusal of the sword are held back until the outcome of the write is
  // known.
  EXPECT_EQ("", Told(bob));
  EXPECT_EQ("", Told(ann));

  OpenGate();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Echo("quit") + Refused("You cannot take the sword with you.") +
                Done("You have been saved.") +
                Done("You leave this world behind.\n"),
            Told(bob));
  EXPECT_THAT(Told(ann), HasSubstr("Bob gives a strangled cry"));
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
  EXPECT_EQ(nullptr, Find(Players, bob->UID()));
  // The apple leaves the world with Bob, yet it is in his file, since the snapshot was taken
  // before he was removed.
  EXPECT_TRUE(apple->HasFlag(IsKey::Freed));
  EXPECT_THAT(File("held"), HasSubstr("apple"));
  EXPECT_THAT(File("held"), Not(HasSubstr("a sword")));
  ASSERT_NE(nullptr, s.pendingSave);
  EXPECT_TRUE(s.pendingSave->Finished());
}

TEST_F(BackgroundSaveTest, TypedQuitWhoseWriteFailsStaysAndScriptedLeaves) {
  StartWriter(FileOps{fullDisk, ::fsync});
  ThingPtr apple = Item("apple", bob);
  state s = NewState(bob);
  s.Parse("quit");
  ASSERT_TRUE(Drain());
  EXPECT_EQ(
      Echo("quit") + Refused("You could not be saved. Please try again later."),
      Told(bob));
  // Nobody else hears of a quit that did not happen, and Bob keeps both his place and his apple.
  EXPECT_EQ("", Told(ann));
  EXPECT_TRUE(hall->Who.contains(bob->UID()));
  EXPECT_EQ(bob, apple->Ref[RefKey::Where]);
  EXPECT_THAT(Logged("Save failed"),
              ElementsAre(HasSubstr("No space left on device")));

  // The disk is still full, but the scripted form takes Bob out of the world regardless of the
  // failed save.
  s.Script("$QUIT");
  ASSERT_TRUE(Drain());
  EXPECT_THAT(Told(bob), HasSubstr("You leave this world behind."));
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
}

TEST_F(BackgroundSaveTest, SaveInBackgroundIsSilentUnlessItFails) {
  StartWriter(SystemFileOps());
  {
    // The snapshot is taken under BWL, and the block releases it so that Drain does not wait while
    // holding the lock.
    std::lock_guard lock(BWL);
    EXPECT_TRUE(SaveInBackground(bob, SaveNotice::kFailureOnly));
  }
  ASSERT_TRUE(Drain());
  EXPECT_EQ("", Told(bob));
  EXPECT_THAT(File("held"), HasSubstr("Bob"));

  // A directory cannot be opened for writing as a file, so one under the temporary file's name
  // makes the next save fail even with the system's own file operations.
  std::filesystem::create_directory(dir_.File("held.tmp"));
  {
    std::lock_guard lock(BWL);
    SaveInBackground(bob, SaveNotice::kFailureOnly);
  }
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Refused("You could not be saved. Please try again later."),
            Told(bob));
}

}  // namespace
}  // namespace tarnvel::core
