/*
 * Runs SAVE, QUIT and SaveNewAccount on a player whose file lies in a temporary directory, then
 * compares four things: what players were told, what was logged, what is left in the world and
 * what the file holds. The tests steer success and failure through cfg.playerPath and the account
 * key, which together make the file's path, so both must be set before the command runs. QUIT is
 * mostly run through preParse on a state, whose result tells whether the player left. The file is
 * read back from disk and its records compared by their REF fields.
 */
#include "core/cmd_quit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/presence.h"
#include "core/record.h"
#include "core/state.h"
#include "recordjar/recordjar.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace tarnvel::core {
namespace {

using test::Done;
using test::Notice;
using test::Refused;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Doubles as the stem of the player file's name, so it has to be a plain file name or every save
// would be refused.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// 2021-06-01 18:04:05 UTC, with a fraction of a second that the file drops.
constexpr int64_t kCreated = 1622570645'123456789;

// Bob stands in the hall with a complete account and an existing, empty player directory, so a
// save works unless a test spoils one of these. The vault is the origin of the unique items.
class SaveTest : public test::GameTest {
 protected:
  // The base class goes first, since the locations and the player are made with its helpers. The
  // blanks around the password are there to show that the file holds it trimmed. The body has a
  // single HAND, so a slot given back by an item shows up as a second one.
  void SetUp() override {
    GameTest::SetUp();
    cfg.playerPath = dir_.File("players");
    std::filesystem::create_directory(cfg.playerPath);
    hall = Location("Hall", "A big hall.");
    vault = Location("Vault", "");
    bob = Player("Bob", hall);
    bob->As.Set(AsKey::Account, std::string(kKey));
    bob->As.Set(AsKey::Password, " digest ");
    bob->As.Set(AsKey::Salt, "salt");
    bob->Int.Set(IntKey::Created, kCreated);
    bob->Any.Set(AnyKey::Permissions, {"ADMIN"});
    bob->Any.Set(AnyKey::Body, {"HAND"});
    Add(Players, bob);
  }

  // Lets go of the things before the base class takes its world down, so that the fixture no
  // longer holds on to any of them by then.
  void TearDown() override {
    hall.reset();
    vault.reset();
    bob.reset();
    GameTest::TearDown();
  }

  // Follows cfg.playerPath as it is at the time of the call: after a test changes the path, this
  // names a file in the new directory.
  std::string PlayerFile() const {
    return cfg.playerPath + "/" + std::string(kKey) + ".trj";
  }

  // Parses the file anew on each call, so a test can keep one result and compare it with a later
  // one.
  recordjar::Jar ReadPlayerFile() const {
    std::ifstream in(PlayerFile());
    return recordjar::Read(in, "description");
  }

  // A unique item of the vault, held by holder.
  ThingPtr UniqueSword(const ThingPtr& holder) {
    // The Origin is what makes the sword unique, hence handed back on QUIT and left out of the
    // file. Its Holdable slot, HAND, is what the holder's body regains.
    ThingPtr sword = Item("sword", holder, IsKey::Holding);
    sword->Any.Set(AnyKey::Holdable, {"HAND"});
    sword->Ref.Set(RefKey::Origin, vault);
    return sword;
  }

  // Lists the REF of each record in file order. The account header has none and is skipped, so the
  // result has one entry fewer than the jar.
  static std::vector<std::string> Refs(const recordjar::Jar& jar) {
    std::vector<std::string> out;
    for (const auto& r : jar) {
      if (auto it = r.find("REF"); it != r.end()) out.push_back(it->second);
    }
    return out;
  }

  test::TempDir dir_{"save"};
  ThingPtr hall, vault, bob;
};

// Bob's sack holds an ordinary apple and he holds a unique sword. The file gets the header, Bob,
// the sack and the apple; the sword has an Origin and so no record.
TEST_F(SaveTest, WritesHeaderAndPlayerRecordsThatReadBack) {
  ThingPtr sack = Item("sack", bob, IsKey::Container);
  ThingPtr apple = Item("apple", sack);
  ThingPtr sword = UniqueSword(bob);

  EXPECT_EQ(Done("You have been saved."), Run(bob, "SAVE"));

  struct stat st {};
  ASSERT_EQ(0, ::stat(PlayerFile().c_str(), &st));
  // The mask drops the file type bits of st_mode, leaving the permissions: read and write for
  // owner and group, nothing for others.
  EXPECT_EQ(0660u, st.st_mode & 0777);
  // The data is written to this file first, so its absence shows that it was moved into place and
  // not left beside the player file.
  EXPECT_FALSE(std::filesystem::exists(cfg.playerPath + "/" +
                                       std::string(kKey) + ".tmp"));

  recordjar::Jar jar = ReadPlayerFile();
  ASSERT_EQ(4u, jar.size());
  const recordjar::Record header = {
      {"ACCOUNT", std::string(kKey)},
      {"CREATED", "Tue, 01 Jun 2021 18:04:05 +0000"},
      {"PASSWORD", "digest"},
      {"PERMISSIONS", "ADMIN"},
      {"PLAYER", bob->UID()},
      {"SALT", "salt"},
  };
  EXPECT_EQ(header, jar[0]);
  // Depth first order: the apple follows the sack that contains it.
  EXPECT_THAT(Refs(jar), ElementsAre(bob->UID(), sack->UID(), apple->UID()));

  // Record 0 is the account header, so the player itself is record 1.
  ThingPtr back = Make();
  Unmarshal(*back, jar[1]);
  EXPECT_EQ("Bob", back->As[AsKey::Name]);
  EXPECT_THAT(jar[1].at("INVENTORY"), HasSubstr(sack->UID()));

  // Saving changes nothing in the world.
  EXPECT_EQ(bob, sword->Ref[RefKey::Where]);
  EXPECT_TRUE(bob->In.contains(sword->UID()));
  EXPECT_EQ(bob, Find(Players, bob->UID()));
}

// The first save writes two records, header and Bob; the second adds the apple and makes three.
// Had it been appended to the old file there would be five.
TEST_F(SaveTest, SecondSaveReplacesTheFile) {
  Run(bob, "SAVE");
  Item("apple", bob);
  Run(bob, "SAVE");
  EXPECT_EQ(3u, ReadPlayerFile().size());
}

TEST_F(SaveTest, FailureIsReportedInRedAndLogged) {
  // This directory is never created, so the save already fails at creating its temporary file,
  // which is the step the log entry has to name.
  cfg.playerPath = dir_.File("missing");
  EXPECT_EQ(Refused("You could not be saved. Please try again later."),
            Run(bob, "SAVE"));
  ASSERT_EQ(1u, Logged("Save failed").size());
  EXPECT_THAT(Logged("Save failed")[0], HasSubstr("[" + bob->UID() + "]"));
  EXPECT_THAT(Logged("Save failed")[0], HasSubstr("create"));
}

TEST_F(SaveTest, FailureLeavesTheOldFile) {
  Run(bob, "SAVE");
  const recordjar::Jar before = ReadPlayerFile();
  // A directory in the temporary file's place cannot be opened for writing.
  std::filesystem::create_directory(cfg.playerPath + "/" + std::string(kKey) +
                                    ".tmp");
  // Changes what a save would write; without it the old and the new file would be alike and the
  // last check would prove nothing.
  Item("apple", bob);
  EXPECT_THAT(Run(bob, "SAVE"), ::testing::StartsWith(Refused("")));
  EXPECT_EQ(before, ReadPlayerFile());
}

TEST_F(SaveTest, AccountKeyThatIsNoFileNameIsRefused) {
  // Three ways to be no plain file name: nothing at all, the parent directory, and a path with
  // separators that would lead out of the player directory.
  for (std::string key : {"", "..", "../../etc/passwd"}) {
    bob->As.Set(AsKey::Account, key);
    EXPECT_THAT(Run(bob, "SAVE"), ::testing::StartsWith(Refused(""))) << key;
  }
  // The key is refused before anything is opened, so not even a temporary file appears.
  EXPECT_TRUE(std::filesystem::is_empty(cfg.playerPath));
  EXPECT_FALSE(std::filesystem::exists("/etc/passwd.trj"));
}

TEST_F(SaveTest, NoPlayerDirectoryIsAFailure) {
  cfg.playerPath.clear();
  EXPECT_THAT(Run(bob, "SAVE"), ::testing::StartsWith(Refused("")));
  EXPECT_THAT(Logged("Save failed"),
              ElementsAre(HasSubstr("no player directory")));
}

using QuitTest = SaveTest;

// The sword in Bob's hand and the cup inside his bag have an Origin and go back to the vault; the
// bag and its apple have none, so they are saved and then freed. The cup shows that the search for
// unique items goes into containers.
TEST_F(QuitTest, HandsBackUniqueItemsSavesAndLeavesTheWorld) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr sword = UniqueSword(bob);
  ThingPtr bag = Item("bag", bob, IsKey::Container);
  ThingPtr cup = Item("cup", bag);
  cup->Ref.Set(RefKey::Origin, vault);
  ThingPtr apple = Item("apple", bag);
  // Freeing empties a thing, its UID included.
  const std::string bagUID = bag->UID(), appleUID = apple->UID();

  state s = NewState(bob);
  // The word returned means that the player has left; a QUIT that keeps the player returns an
  // empty string instead.
  EXPECT_EQ("QUIT", s.preParse("QUIT", true));
  const std::string out = Told(bob);

  // One delivery: the hand-backs, then the save, then the farewell.
  EXPECT_THAT(out, HasSubstr(Refused("You cannot take the sword with you.")));
  EXPECT_THAT(out, HasSubstr(Refused("You cannot take the cup with you.")));
  EXPECT_THAT(out, ::testing::EndsWith(Done("You have been saved.") +
                                       Done("You leave this world behind.\n")));
  EXPECT_EQ(Notice("Bob gives a strangled cry of 'Bye Bye', slowly fades away "
                   "and is gone."),
            Told(ann));

  // The unique items are back at their origin, waiting to reset.
  for (const ThingPtr& t : {sword, cup}) {
    EXPECT_TRUE(vault->Out.contains(t->UID())) << t->As[AsKey::Name];
    EXPECT_EQ(vault, t->Ref[RefKey::Where]) << t->As[AsKey::Name];
  }
  // The slots the sword took are in the saved body.
  EXPECT_THAT(bob->Any[AnyKey::Body], ElementsAre("HAND", "HAND"));
  recordjar::Jar jar = ReadPlayerFile();
  // Neither sword nor cup is listed. The BODY checked next holds the regained slot, so the items
  // were handed back before the snapshot was taken.
  EXPECT_THAT(Refs(jar), ElementsAre(bob->UID(), bagUID, appleUID));
  EXPECT_EQ("HAND→2", jar[1].at("BODY"));

  // What Bob carried left the world with him; he is nowhere now.
  EXPECT_TRUE(bag->HasFlag(IsKey::Freed));
  EXPECT_TRUE(apple->HasFlag(IsKey::Freed));
  EXPECT_THAT(bob->In, IsEmpty());
  EXPECT_EQ(nullptr, Find(Players, bob->UID()));
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
  EXPECT_THAT(Logged("Quitting: "),
              ElementsAre(HasSubstr("[" + bob->UID() +
                                    "] Quitting: " + std::string(kKey))));
}

// A typed QUIT whose file cannot be written keeps the player, and what they
// carry, in the world: leaving would lose it all.
TEST_F(QuitTest, TypedQuitWhoseSaveFailsLeavesThePlayerInTheWorld) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr apple = Item("apple", bob);
  cfg.playerPath = dir_.File("missing");
  state s = NewState(bob);
  EXPECT_EQ("", s.preParse("QUIT", true));
  EXPECT_EQ(Refused("You could not be saved. Please try again later."),
            Told(bob));
  // The farewell to the room belongs to leaving, so a QUIT that fails must not show it to the
  // others.
  EXPECT_EQ("", Told(ann));
  EXPECT_EQ(1u, Logged("Save failed").size());
  EXPECT_TRUE(Logged("Quitting: ").empty());
  EXPECT_TRUE(hall->Who.contains(bob->UID()));
  EXPECT_EQ(bob, Find(Players, bob->UID()));
  EXPECT_EQ(bob, apple->Ref[RefKey::Where]);
}

// A new account's first file: written quietly, or, when it cannot be, the
// player is told in red and the failure logged; the player stays either way.
TEST_F(QuitTest, NewAccountIsWrittenAtOnceAndAFailureIsTold) {
  struct Case {
    std::string name;
    std::string dir;
    bool written;
    std::string told;
  };
  const Case cases[] = {
      {"writable", dir_.File("players"), true, ""},
      {"missing directory", dir_.File("missing"), false,
       Refused("You could not be saved. Please try again later.")},
  };
  for (const Case& c : cases) {
    cfg.playerPath = c.dir;
    auto written = SaveNewAccount(bob);
    // Nothing here waits, so the write has to be over by the time the call returns.
    ASSERT_TRUE(written->Finished()) << c.name;
    EXPECT_EQ(c.written, std::filesystem::exists(PlayerFile())) << c.name;
    EXPECT_EQ(c.told, Told(bob)) << c.name;
    // The first case logs nothing, so the single entry found after the second can only be its own.
    EXPECT_EQ(c.written ? 0u : 1u, Logged("Save failed").size()) << c.name;
    EXPECT_TRUE(hall->Who.contains(bob->UID())) << c.name;
  }
}

// "$QUIT" runs when the connection is gone: the player leaves all the same.
TEST_F(QuitTest, ScriptedQuitWhoseSaveFailsStillLeaves) {
  cfg.playerPath = dir_.File("missing");
  state s = NewState(bob);
  // Same failure as for the typed QUIT, yet the result is QUIT and the farewell is told after the
  // refusal: with no connection left, staying is no option.
  EXPECT_EQ("QUIT", s.preParse("$QUIT", true));
  EXPECT_EQ(Refused("You could not be saved. Please try again later.") +
                Done("You leave this world behind.\n"),
            Told(bob));
  EXPECT_EQ(1u, Logged("Save failed").size());
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
}

// Idle time, away note and pager are kept only while the player is in the
// game.
TEST_F(QuitTest, LeavingForgetsWhatWasKeptOfThePlayer) {
  PresenceOf(bob->UID()).awayNote = "lunch";
  const std::string missing = dir_.File("missing"), players = cfg.playerPath;
  // The first QUIT has to fail, which keeps Bob and his away note; with the good path restored,
  // the second succeeds and the note goes with him.
  cfg.playerPath = missing;
  state s = NewState(bob);
  EXPECT_EQ("", s.preParse("QUIT", true));
  // An assertion, because the next line dereferences the pointer.
  ASSERT_NE(nullptr, FindPresence(bob->UID()));
  EXPECT_EQ("lunch", FindPresence(bob->UID())->awayNote);
  cfg.playerPath = players;
  EXPECT_EQ("QUIT", s.preParse("QUIT", true));
  EXPECT_EQ(nullptr, FindPresence(bob->UID()));
}

TEST_F(QuitTest, ScriptedQuitReportsTheTypedWord) {
  state s = NewState(bob);
  // The result comes without the dollar sign, the same as for a typed QUIT.
  EXPECT_EQ("QUIT", s.preParse("$QUIT", true));
  EXPECT_EQ(nullptr, Find(Players, bob->UID()));
}

// A fight is recorded on both sides, as a list of UIDs and as a reference to the current opponent.
// All four entries must go; a list that loses its last UID is removed, not left empty.
TEST_F(QuitTest, CreatureOpponentStopsFighting) {
  ThingPtr goblin = Item("goblin", hall, IsKey::NPC);
  goblin->Any.Set(AnyKey::Opponents, {bob->UID()});
  goblin->Ref.Set(RefKey::Opponent, bob);
  bob->Any.Set(AnyKey::Opponents, {goblin->UID()});
  bob->Ref.Set(RefKey::Opponent, goblin);

  Run(bob, "QUIT");

  EXPECT_FALSE(goblin->Any.Has(AnyKey::Opponents));
  EXPECT_FALSE(goblin->Ref.Has(RefKey::Opponent));
  EXPECT_FALSE(bob->Any.Has(AnyKey::Opponents));
  EXPECT_FALSE(bob->Ref.Has(RefKey::Opponent));
}

// The UID that belongs to nothing tests stale entries: Ann's list loses Bob's UID alone and keeps
// the stale one, while Bob's whole list is dropped. Cy, who is not fighting, sees the departure
// but gets no second message.
TEST_F(QuitTest, PlayerOpponentIsToldOnceAndStopsFighting) {
  ThingPtr ann = Player("Ann", hall);
  ThingPtr cy = Player("Cy", hall);
  ann->Any.Set(AnyKey::Opponents, {bob->UID(), "#UID-GONE"});
  bob->Any.Set(AnyKey::Opponents, {ann->UID(), "#UID-GONE"});

  Run(bob, "QUIT");

  EXPECT_EQ(Notice("Bob gives a strangled cry of 'Bye Bye', slowly fades away "
                   "and is gone.") +
                Notice("You stop fighting Bob."),
            Told(ann));
  EXPECT_EQ(Notice("Bob gives a strangled cry of 'Bye Bye', slowly fades away "
                   "and is gone."),
            Told(cy));
  EXPECT_THAT(ann->Any[AnyKey::Opponents], ElementsAre("#UID-GONE"));
  EXPECT_FALSE(bob->Any.Has(AnyKey::Opponents));
}

TEST_F(QuitTest, CrowdedLocationSeesNoDeparture) {
  // Bob, Ann and Dan make three against a limit of 2, and the two who remain still reach it, so
  // the hall counts as crowded before and after he leaves.
  cfg.crowdSize = 2;
  ThingPtr ann = Player("Ann", hall);
  Player("Dan", hall);
  Run(bob, "QUIT");
  EXPECT_EQ("", Told(ann));
  EXPECT_FALSE(hall->Who.contains(bob->UID()));
}

}  // namespace
}  // namespace tarnvel::core
