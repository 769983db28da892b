/*
 * Exercises Things as a linked graph: making and freeing them, their attribute maps, copying,
 * spawning, junking and set-up at load time, together with the name and direction tables. Most
 * graph tests build a small world with Make and Put, call InitOnce on the location so that its
 * contents gain an Origin, act on one thing, and then check both sides of each link: the holder's
 * In or Out map and the thing's Where reference. Timing is checked through the Event map and the
 * Int timing keys, not by waiting for an event to fire. ThingCount and EventCount are compared
 * with a value taken earlier in the same test, so things left alive elsewhere do not matter.
 */
#include "core/thing.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event.h"
#include "support/world_fixture.h"

namespace tarnvel::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Collects the map keys, not the things' own UIDs, so a thing filed under a wrong key shows up.
// The callers expect exactly one key each, so the map's iteration order plays no part.
std::vector<std::string> Keys(const Things& things) {
  std::vector<std::string> out;
  for (const auto& [uid, t] : things) out.push_back(uid);
  return out;
}

// Skips the five characters of "#UID-" and reads the rest as hexadecimal: "#UID-1F" gives 31.
// std::stoull throws when no digits follow, so the prefix has to be checked before this is called.
uint64_t Number(const ThingPtr& t) {
  return std::stoull(t->UID().substr(5), nullptr, 16);
}

using ThingTest = test::WorldTest;

TEST_F(ThingTest, UIDsCountUpInUpperCaseHexWithUIDAsOnlyAlias) {
  const ThingPtr first = Make();
  ASSERT_EQ(0u, first->UID().rfind("#UID-", 0)) << first->UID();
  const uint64_t n = Number(first);
  // Enough things to cross a letter digit and a second hex digit from any
  // starting point of the test run.
  for (uint64_t i = 1; i <= 40; ++i) {
    const ThingPtr t = Make();
    // {:X} writes upper-case digits without padding, so a first number of 9 makes the next
    // expected UID "#UID-A". The test relies on no other thing being made between two calls of
    // Make.
    const std::string want = fmt::format("#UID-{:X}", n + i);
    EXPECT_EQ(want, t->UID());
    EXPECT_THAT(t->Any[AnyKey::Alias], ElementsAre(want));
    EXPECT_EQ(IsKey::None, t->Is);
    EXPECT_THAT(t->In, IsEmpty());
  }
}

// Counts are taken as differences: two things made give before + 2, and the two calls of Free on
// the same thing take off one, not two.
TEST_F(ThingTest, ThingCountFollowsNewThingAndFree) {
  const int64_t before = ThingCount();
  const ThingPtr a = Make();
  const ThingPtr b = Make();
  EXPECT_EQ(before + 2, ThingCount());
  a->Free();
  a->Free();  // a second Free is a no-op
  EXPECT_EQ(before + 1, ThingCount());
}

TEST_F(ThingTest, MissingEntriesReadAsZeroAndAsTellsAbsentFromEmpty) {
  const ThingPtr t = Make();
  EXPECT_EQ("", t->As[AsKey::OnReset]);
  // Has, not the value read, is what tells a missing entry from a stored one; the read above gives
  // the same result in both cases.
  EXPECT_FALSE(t->As.Has(AsKey::OnReset));
  t->As.Set(AsKey::OnReset, "");
  EXPECT_TRUE(t->As.Has(AsKey::OnReset));
  EXPECT_EQ(0, t->Int[IntKey::HealthCurrent]);
  EXPECT_THAT(t->Any[AnyKey::Body], IsEmpty());
  EXPECT_EQ(nullptr, t->Ref[RefKey::Where]);
  // Reading does not insert.
  EXPECT_FALSE(t->Int.Has(IntKey::HealthCurrent));
}

TEST_F(ThingTest, RefsDoNotOwnAndExpiredOnesReadAsAbsent) {
  const ThingPtr t = Make();
  std::weak_ptr<Thing> weak;
  {
    // Made with NewThing so that the local pointer is the one strong reference the test holds. The
    // weak pointer can expire at the end of the block only if neither NewThing nor the Ref map
    // keeps a strong one.
    ThingPtr other = NewThing();
    weak = other;
    t->Ref.Set(RefKey::Opponent, other);
    EXPECT_EQ(other, t->Ref[RefKey::Opponent]);
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(nullptr, t->Ref[RefKey::Opponent]);
  // Nothing removed the entry by hand, so Has must look at whether the target is still alive and
  // not just at whether the key was set.
  EXPECT_FALSE(t->Ref.Has(RefKey::Opponent));
}

// Byte order differs from numeric order: '1' sorts before '9' and '9' before 'A', so "#UID-10"
// comes ahead of "#UID-9". The keys are made up and do not match the things' real UIDs, which
// shows that the order comes from the map keys.
TEST_F(ThingTest, SortOrdersByteWise) {
  const ThingPtr nine = Make("nine");
  const ThingPtr ten = Make("ten");
  const ThingPtr big = Make("big");
  Things things = {{"#UID-9", nine}, {"#UID-10", ten}, {"#UID-A", big}};
  EXPECT_THAT(Sort(things), ElementsAre(ten, nine, big));
  EXPECT_THAT(Sort(Things{}), IsEmpty());
}

// Names run from the highest bit down: Open is bit 8 and Container bit 0, which gives
// "Open|Container". The composite Using has no name of its own and expands to its bits 14, 13 and
// 4. Bits 16 to 31 have no names, so 0xFFFF0001 prints the same as Container alone.
TEST(SetNames, NamesSetFlagsHighestBitFirst) {
  struct Case {
    IsKey is;
    std::string want;
  } cases[] = {
      {IsKey::None, ""},
      {IsKey::Container | IsKey::Open, "Open|Container"},
      {IsKey::Using, "Wearing|Wielding|Holding"},
      {IsKey::Open_, "_Open"},
      {IsKey(0xFFFF0000u), ""},
      {IsKey(0xFFFF0001u), "Container"},
      {IsKey(0xFFFFu),
       "_Open|Wearing|Wielding|Wait|Start|Spawnable|Player|Open|Narrative|NPC|"
       "Location|Holding|HasBody|Freed|Dark|Container"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, setNames(c.is)) << "flags " << uint32_t(c.is);
  }
}

// Guards the arithmetic in EventInt against a reordering of IntKey or its names. Reset is 17, so
// offset 3 must land on key 20, whose name is "ResetDueIn".
TEST(NameTables, EventTimingGroupsLineUpWithIntNames) {
  for (EventKey e : kEventKeys) {
    const std::string name(NameOf(e));
    // Stops here for an event without a name; the comparisons below would otherwise look for a
    // bare "After" or "DueAt".
    ASSERT_FALSE(name.empty()) << int(e);
    EXPECT_EQ(name + "After", NameOf(EventInt(e, AfterOffset)));
    EXPECT_EQ(name + "Jitter", NameOf(EventInt(e, JitterOffset)));
    EXPECT_EQ(name + "DueAt", NameOf(EventInt(e, DueAtOffset)));
    EXPECT_EQ(name + "DueIn", NameOf(EventInt(e, DueInOffset)));
  }
  EXPECT_EQ("Zone", NameOf(AsKey::Zone));
  EXPECT_EQ("_Down", NameOf(AsKey::Down_));
  EXPECT_EQ("_Wielding", NameOf(AnyKey::Wielding_));
  EXPECT_EQ("HealthRestore", NameOf(IntKey::HealthRestore));
  EXPECT_EQ("Where", NameOf(RefKey::Where));
  for (int bit = 0; bit < kIsKeys; ++bit) {
    // Sends each bit through setNames alone, which ties the order of isNames to the bit numbers. A
    // swapped pair of names would still pass a test that only counted them.
    EXPECT_EQ(isNames[size_t(bit)], setNames(IsKey(1u << bit))) << bit;
  }
}

TEST(Directions, WordsNamesAndReversesAgree) {
  struct Case {
    std::string shortWord, longWord, name;
    RefKey dir, reverse;
    AsKey loadKey;
  } cases[] = {
      {"N", "NORTH", "north", RefKey::North, RefKey::South, AsKey::North_},
      {"NE", "NORTHEAST", "northeast", RefKey::Northeast, RefKey::Southwest,
       AsKey::Northeast_},
      {"E", "EAST", "east", RefKey::East, RefKey::West, AsKey::East_},
      {"SE", "SOUTHEAST", "southeast", RefKey::Southeast, RefKey::Northwest,
       AsKey::Southeast_},
      {"S", "SOUTH", "south", RefKey::South, RefKey::North, AsKey::South_},
      {"SW", "SOUTHWEST", "southwest", RefKey::Southwest, RefKey::Northeast,
       AsKey::Southwest_},
      {"W", "WEST", "west", RefKey::West, RefKey::East, AsKey::West_},
      {"NW", "NORTHWEST", "northwest", RefKey::Northwest, RefKey::Southeast,
       AsKey::Northwest_},
      {"U", "UP", "up", RefKey::Up, RefKey::Down, AsKey::Up_},
      {"D", "DOWN", "down", RefKey::Down, RefKey::Up, AsKey::Down_},
  };
  // Ten directions with a short and a long word each make 20. Together with the lookups below,
  // this shows that the map holds no further words.
  EXPECT_EQ(20u, NameToDir.size());
  for (const Case& c : cases) {
    EXPECT_EQ(c.dir, NameToDir.at(c.shortWord)) << c.shortWord;
    EXPECT_EQ(c.dir, NameToDir.at(c.longWord)) << c.longWord;
    EXPECT_EQ(c.name, DirToName.at(c.dir)) << c.longWord;
    EXPECT_EQ(c.reverse, ReverseDir.at(c.dir)) << c.longWord;
    EXPECT_EQ(c.loadKey, DirRefToAs.at(c.dir)) << c.longWord;
  }
}

TEST(StopWords, AreTheElevenSmallWords) {
  // ElementsAre compares position by position, so the order of the list is fixed here as well as
  // its content.
  EXPECT_THAT(stopWords, ElementsAre("A", "AN", "FROM", "IN", "INTO", "OF",
                                     "OUT", "SOME", "THE", "TO", "WITH"));
}

TEST_F(ThingTest, CopyKeepsRemainingResetTimeOnBothAndSwapsUIDAlias) {
  const ThingPtr ball = Make("a ball");
  // The UID sits between two other aliases so that the test can see the copy's UID replace it in
  // the same place, with the neighbours untouched.
  ball->Any.Set(AnyKey::Alias, {"BALL", ball->UID(), "TOY"});
  // The full delay of 90 s differs from the 40 s left, so the checks below can tell a continued
  // reset from one that started over.
  ball->Int.Set(IntKey::ResetAfter, 90 * kSecond);
  // Due in 40 s, as if suspended with that much left.
  ball->Int.Set(IntKey::ResetDueIn, 40 * kSecond);
  ball->Schedule(EventKey::Reset);

  const ThingPtr copy = ball->Copy(false);
  Watch(copy);
  EXPECT_NE(ball->UID(), copy->UID());
  EXPECT_THAT(copy->Any[AnyKey::Alias],
              ElementsAre("BALL", copy->UID(), "TOY"));
  EXPECT_THAT(ball->Any[AnyKey::Alias],
              ElementsAre("BALL", ball->UID(), "TOY"));
  EXPECT_EQ("a ball", copy->As[AsKey::Name]);

  // Copying must leave the original's reset running and give the copy one with the same time left.
  // ResetDueIn reads zero on both because the remaining time now lives in the pending event.
  for (const ThingPtr& t : {ball, copy}) {
    ASSERT_TRUE(t->Event.contains(EventKey::Reset)) << t->UID();
    EXPECT_EQ(40 * kSecond, TimeLeft(t, EventKey::Reset).count()) << t->UID();
    EXPECT_EQ(0, t->Int[IntKey::ResetDueIn]) << t->UID();
  }
  copy->Free();
}

TEST_F(ThingTest, DeepCopyCopiesContentsUnderNewUIDs) {
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr box = Make("a box", IsKey::Container);
  const ThingPtr coin = Make("a coin");
  Put(box, room);
  Put(coin, box);

  const ThingPtr copy = room->Copy(true);
  Watch(copy);
  ASSERT_EQ(1u, copy->In.size());
  const ThingPtr boxCopy = copy->In.begin()->second;
  EXPECT_NE(box, boxCopy);
  // The copy has to be filed under its new UID; reusing the original's key would make lookups by
  // UID miss it.
  EXPECT_EQ(boxCopy->UID(), copy->In.begin()->first);
  // Where must lead to the copied holder. If it were carried over unchanged, the copied box would
  // still claim to be in the original room.
  EXPECT_EQ(copy, boxCopy->Ref[RefKey::Where]);
  ASSERT_EQ(1u, boxCopy->In.size());
  const ThingPtr coinCopy = boxCopy->In.begin()->second;
  EXPECT_NE(coin, coinCopy);
  EXPECT_EQ("a coin", coinCopy->As[AsKey::Name]);
  EXPECT_EQ(boxCopy, coinCopy->Ref[RefKey::Where]);
  // The originals stay where they were.
  EXPECT_EQ(box, coin->Ref[RefKey::Where]);
  EXPECT_THAT(Keys(box->In), ElementsAre(coin->UID()));
  copy->Free();
}

TEST_F(ThingTest, SpawnOfNonSpawnableReturnsItselfAndSchedulesNothing) {
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr rock = Make("a rock");
  // A reset delay is set on purpose: the unchanged event count then comes from the missing
  // Spawnable flag and not from a lack of timing.
  rock->Int.Set(IntKey::ResetAfter, kSecond);
  Put(rock, room);
  const int64_t events = EventCount();
  EXPECT_EQ(rock, rock->Spawn());
  EXPECT_EQ(events, EventCount());
  EXPECT_THAT(room->Out, IsEmpty());
}

TEST_F(ThingTest, SpawnOfBagHandsOutCopyWithAppleCopyAndTheKey) {
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr bag = Make("a bag", IsKey::Container | IsKey::Spawnable);
  const ThingPtr apple = Make("an apple", IsKey::Spawnable);
  // The key is left without Spawnable, which makes it a unique item: it moves into the copy
  // itself, while the spawnable apple is duplicated.
  const ThingPtr key = Make("a key");
  for (const ThingPtr& t : {bag, apple}) {
    t->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  }
  Put(bag, room);
  Put(apple, bag);
  Put(key, bag);
  room->InitOnce(nullptr);
  // The origin set by InitOnce is a precondition of the rest, so the test stops here if it is
  // missing.
  ASSERT_EQ(bag, key->Ref[RefKey::Origin]);

  // The taker's command takes the bag out of the room first.
  room->In.erase(bag->UID());
  const ThingPtr got = bag->Spawn();
  Watch(got);

  ASSERT_NE(bag, got);
  EXPECT_FALSE(got->HasFlag(IsKey::Spawnable));
  EXPECT_TRUE(got->HasFlag(IsKey::Container));
  // Runs over all four Reset timing keys, 17 to 20. The copy handed out must not reset, so neither
  // the delay nor any remaining time may be left on it.
  for (int off = AfterOffset; off <= DueInOffset; ++off) {
    EXPECT_FALSE(got->Int.Has(EventInt(EventKey::Reset, off))) << off;
  }
  EXPECT_FALSE(got->Event.contains(EventKey::Reset));

  // The copy carries the key itself and a copy of the apple.
  ASSERT_EQ(2u, got->In.size());
  EXPECT_EQ(key, Find(got->In, key->UID()));
  EXPECT_EQ(got, key->Ref[RefKey::Where]);
  ThingPtr appleCopy;
  // With exactly two entries in the map and the key known to be one of them, the entry left over
  // must be the apple's copy.
  for (const auto& [uid, t] : got->In) {
    if (t != key) appleCopy = t;
  }
  ASSERT_NE(nullptr, appleCopy);
  EXPECT_NE(apple, appleCopy);
  EXPECT_EQ("an apple", appleCopy->As[AsKey::Name]);
  // Only the outermost copy loses Spawnable and its reset timing. A nested copy keeps both, so the
  // apple can be handed out again from the new bag.
  EXPECT_TRUE(appleCopy->HasFlag(IsKey::Spawnable));
  EXPECT_EQ(60 * kSecond, appleCopy->Int[IntKey::ResetAfter]);
  EXPECT_EQ(got, appleCopy->Ref[RefKey::Where]);

  // The bag waits out of play with the first apple, its Reset pending.
  EXPECT_THAT(Keys(bag->In), ElementsAre(apple->UID()));
  EXPECT_EQ(bag, apple->Ref[RefKey::Where]);
  EXPECT_THAT(Keys(room->Out), ElementsAre(bag->UID()));
  EXPECT_THAT(room->In, IsEmpty());
  EXPECT_TRUE(bag->Event.contains(EventKey::Reset));
  got->Free();
}

TEST_F(ThingTest, JunkOfContainerSendsContentsHomeOrFreesThem) {
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr chest = Make("a chest", IsKey::Container);
  const ThingPtr key = Make("a key");
  const ThingPtr crumb = Make("a crumb");  // a spawned copy: no origin
  const ThingPtr speck = Make("a speck");
  for (const ThingPtr& t : {chest, key}) {
    t->Int.Set(IntKey::ResetAfter, 30 * kSecond);
  }
  Put(chest, room);
  Put(key, chest);
  room->InitOnce(nullptr);
  // Put in after InitOnce, so the crumb and the speck inside it have no Origin. That is what makes
  // Junk free them where the key is sent home.
  Put(crumb, chest);
  Put(speck, crumb);
  // The flag and the qualifier stand for the state of being held by somebody; both must be gone
  // once the key is out of play.
  key->SetFlag(IsKey::Holding);
  key->As.Set(AsKey::DynamicQualifier, "MY");

  chest->Junk();

  EXPECT_THAT(room->In, IsEmpty());
  EXPECT_THAT(Keys(room->Out), ElementsAre(chest->UID()));
  EXPECT_TRUE(chest->Event.contains(EventKey::Reset));
  // The key's origin is the chest, so it waits in the chest's Out even though the chest itself has
  // moved to the room's Out. Each has its own pending reset.
  EXPECT_THAT(Keys(chest->Out), ElementsAre(key->UID()));
  EXPECT_THAT(chest->In, IsEmpty());
  EXPECT_EQ(chest, key->Ref[RefKey::Where]);
  EXPECT_TRUE(key->Event.contains(EventKey::Reset));
  EXPECT_FALSE(key->HasFlag(IsKey::Holding));
  EXPECT_FALSE(key->As.Has(AsKey::DynamicQualifier));
  EXPECT_EQ(IsKey::Freed, crumb->Is);
  EXPECT_EQ(IsKey::Freed, speck->Is);
}

TEST_F(ThingTest, JunkOfThingWithOriginReturnsItToTheOrigin) {
  const ThingPtr start = Make("a start", IsKey::Location);
  const ThingPtr elsewhere = Make("elsewhere", IsKey::Location);
  const ThingPtr lamp = Make("a lamp");
  lamp->Int.Set(IntKey::ResetAfter, 30 * kSecond);
  lamp->Int.Set(IntKey::CleanupAfter, 5 * kSecond);
  Put(lamp, start);
  start->InitOnce(nullptr);
  // The lamp is taken out of its first room by hand and placed in another. Its Origin still names
  // the first room, which is where Junk has to send it.
  start->In.erase(lamp->UID());
  Put(lamp, elsewhere);
  lamp->Schedule(EventKey::Cleanup);

  lamp->Junk();

  EXPECT_THAT(elsewhere->In, IsEmpty());
  EXPECT_THAT(Keys(start->Out), ElementsAre(lamp->UID()));
  EXPECT_EQ(start, lamp->Ref[RefKey::Where]);
  // Its other events are suspended, keeping their remaining time.
  EXPECT_FALSE(lamp->Event.contains(EventKey::Cleanup));
  // CleanupDueIn holds what was left of the 5 s. The lower bound allows up to a second to pass
  // between Schedule and Junk.
  EXPECT_GT(lamp->Int[IntKey::CleanupDueIn], 4 * kSecond);
  EXPECT_TRUE(lamp->Event.contains(EventKey::Reset));
}

TEST_F(ThingTest, JunkOfSpawnedCopyKeepsAWaitingUniqueItemAlive) {
  // A key that belongs in the bag waits in the bag's Out; taking the
  // spawnable bag moves it along into the copy's Out, and junking the copy
  // must send it home without the copy's destruction taking it along.
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr bag = Make("a bag", IsKey::Container | IsKey::Spawnable);
  const ThingPtr key = Make("a key");
  for (const ThingPtr& t : {bag, key}) {
    t->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  }
  Put(bag, room);
  Put(key, bag);
  room->InitOnce(nullptr);
  // Sends the key home first: its origin is the bag, so it ends up in the bag's Out with a reset
  // pending, the state this test starts from.
  key->Junk();
  ASSERT_THAT(Keys(bag->Out), ElementsAre(key->UID()));

  room->In.erase(bag->UID());
  const ThingPtr got = bag->Spawn();
  Watch(got);
  ASSERT_EQ(key, Find(got->Out, key->UID()));

  got->Junk();

  // The copy has neither an origin nor a reset, so Junk destroys it. The key must have left its
  // Out map by then, or it would be freed with the rest of the contents.
  EXPECT_EQ(IsKey::Freed, got->Is);
  EXPECT_NE(IsKey::Freed, key->Is);
  EXPECT_EQ(bag, key->Ref[RefKey::Where]);
  EXPECT_THAT(Keys(bag->Out), ElementsAre(key->UID()));
  EXPECT_TRUE(key->Event.contains(EventKey::Reset));
}

TEST_F(ThingTest, FreeEmptiesEverythingButLeavesPlayersInWhoAlive) {
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr player = Make("Alice", IsKey::Player);
  const ThingPtr box = Make("a box", IsKey::Container);
  const ThingPtr gem = Make("a gem");
  const ThingPtr ghost = Make("a ghost");
  Put(box, room);
  Put(gem, box);
  Add(room->Out, ghost);
  Add(room->Who, player);
  player->Ref.Set(RefKey::Where, room);
  box->Int.Set(IntKey::ActionAfter, kSecond);
  box->Schedule(EventKey::Action);
  // Both counts are taken once everything is made and scheduled, so the differences below come
  // from Free alone.
  const int64_t things = ThingCount();
  const int64_t events = EventCount();

  room->Free();

  for (const ThingPtr& t : {room, box, gem, ghost}) {
    // Compares the whole flag set, so flags such as Location or Container must be cleared and not
    // merely joined by Freed.
    EXPECT_EQ(IsKey::Freed, t->Is) << t->UID();
    EXPECT_TRUE(t->As.empty()) << t->UID();
    EXPECT_TRUE(t->In.empty() && t->Out.empty() && t->Who.empty());
    EXPECT_TRUE(t->Event.empty());
  }
  // The four are the room, the box, the gem and the ghost. The player is in Who and is not
  // counted; the one event that goes is the box's Action.
  EXPECT_EQ(things - 4, ThingCount());
  EXPECT_EQ(events - 1, EventCount());
  EXPECT_EQ(IsKey::Player, player->Is);
  EXPECT_EQ("Alice", player->As[AsKey::Name]);
}

TEST_F(ThingTest, DebugThingsLogsMakingFreeingAndFinalizing) {
  cfg.debugThings = true;
  ThingPtr t = NewThing();
  const std::string uid = t->UID();
  // Named only after it was made, so the NewThing line below carries just the UID, while the Freed
  // line must show the name even though Free empties the As map.
  t->As.Set(AsKey::Name, "a moth");
  t->Free();
  // The address is saved before the pointer is dropped, because the expected log lines are built
  // from it afterwards. It is only printed, never followed.
  const void* address = t.get();
  t.reset();

  const std::string ptr = fmt::format("{}", fmt::ptr(address));
  EXPECT_EQ(1u, Logged("NewThing: " + ptr + " - " + uid).size());
  EXPECT_EQ(1u, Logged("Freed: " + ptr + " - " + uid + " (a moth)").size());
  EXPECT_EQ(
      1u, Logged("Finalizing: " + ptr + " - " + uid + " (Freed: true)").size());
}

TEST_F(ThingTest, InitOnceLinksExitsAndDoorsAcrossTheExit) {
  const ThingPtr hall = Make("a hall", IsKey::Location);
  const ThingPtr yard = Make("a yard", IsKey::Location);
  const ThingPtr door = Make("a door");
  Add(World, hall);
  Add(World, yard);
  hall->As.Set(AsKey::East_, yard->UID());
  hall->As.Set(AsKey::Up_, "#UID-NOWHERE");
  yard->As.Set(AsKey::West_, hall->UID());
  door->As.Set(AsKey::Blocker, "E");
  Put(door, hall);

  // Both locations are in World before the first one is initialised, since each names the other as
  // an exit by UID and one of them has to go first.
  for (const ThingPtr& l : Sort(World)) l->InitOnce(nullptr);

  EXPECT_EQ(yard, hall->Ref[RefKey::East]);
  EXPECT_EQ(hall, yard->Ref[RefKey::West]);
  // An exit to an unknown UID gives no reference, yet its load-time key is still removed, just
  // like that of a resolved exit.
  EXPECT_FALSE(hall->Ref.Has(RefKey::Up));
  EXPECT_FALSE(hall->As.Has(AsKey::East_));
  EXPECT_FALSE(hall->As.Has(AsKey::Up_));
  // The door is listed in the In maps of both rooms, but Where and Origin stay with the hall,
  // where it was loaded. Code that moves such a thing cannot assume that it has a single holder.
  EXPECT_EQ(door, Find(yard->In, door->UID()));
  EXPECT_EQ(door, Find(hall->In, door->UID()));
  EXPECT_EQ(hall, door->Ref[RefKey::Where]);
  EXPECT_EQ(hall, door->Ref[RefKey::Origin]);
  EXPECT_FALSE(hall->Ref.Has(RefKey::Origin));
}

TEST_F(ThingTest, InitOnceDoorWithUnknownDirectionStaysOnOneSide) {
  const ThingPtr hall = Make("a hall", IsKey::Location);
  const ThingPtr yard = Make("a yard", IsKey::Location);
  Add(World, hall);
  Add(World, yard);
  hall->As.Set(AsKey::East_, yard->UID());
  const ThingPtr sideways = Make("a sideways door");
  // The two doors fail at different steps: this word names no direction at all, while "W" is a
  // direction for which the hall has no exit to follow.
  sideways->As.Set(AsKey::Blocker, "SIDEWAYS");
  const ThingPtr west = Make("a west door");  // the hall has no west exit
  west->As.Set(AsKey::Blocker, "W");
  Put(sideways, hall);
  Put(west, hall);
  hall->InitOnce(nullptr);
  yard->InitOnce(nullptr);
  EXPECT_THAT(yard->In, IsEmpty());
}

TEST_F(ThingTest, InitTakesBodySlotsForLoadTimeEquipment) {
  struct Item {
    std::string ref;
    AnyKey slotKey;
    std::vector<std::string> slots;
  };
  // Each case lists the free slots and what is left of them after InitOnce. For the axe and the
  // cup, the axe takes both HAND slots, so the cup finds none and stays unflagged. An item is
  // fitted with all of its slots or with none.
  struct Case {
    std::string name;
    std::vector<std::string> body;
    std::vector<Item> items;
    std::vector<std::string> holding, wearing, wielding;  // by ref
    std::vector<std::string> wantFlagged;                 // refs
    std::vector<std::string> wantBody;
  } cases[] = {
      {"sword and hat fit",
       {"HAND", "HEAD", "HAND"},
       {{"sword", AnyKey::Wieldable, {"HAND"}},
        {"hat", AnyKey::Wearable, {"HEAD"}}},
       {},
       {"hat"},
       {"sword"},
       {"hat", "sword"},
       {"HAND"}},
      {"no free hand",
       {"HEAD"},
       {{"torch", AnyKey::Holdable, {"HAND"}}},
       {"torch"},
       {},
       {},
       {},
       {"HEAD"}},
      {"two-handed then one-handed",
       {"HAND", "HAND"},
       {{"axe", AnyKey::Holdable, {"HAND", "HAND"}},
        {"cup", AnyKey::Holdable, {"HAND"}}},
       {"axe", "cup"},
       {},
       {},
       {"axe"},
       {}},
      {"empty slot list uses nothing",
       {"HAND"},
       {{"pebble", AnyKey::Holdable, {}}},
       {"pebble"},
       {},
       {},
       {},
       {"HAND"}},
      {"unknown reference skipped",
       {"HAND"},
       {},
       {"ghost"},
       {},
       {},
       {},
       {"HAND"}},
  };
  for (const Case& c : cases) {
    const ThingPtr body = Make("someone", IsKey::NPC | IsKey::HasBody);
    body->Any.Set(AnyKey::Body, c.body);
    std::map<std::string, ThingPtr> byRef;
    for (const Item& item : c.items) {
      const ThingPtr x = Make(item.ref);
      x->As.Set(AsKey::Ref, item.ref);
      x->Any.Set(item.slotKey, item.slots);
      Put(x, body);
      byRef[item.ref] = x;
    }
    body->Any.Set(AnyKey::Holding_, c.holding);
    body->Any.Set(AnyKey::Wearing_, c.wearing);
    body->Any.Set(AnyKey::Wielding_, c.wielding);

    body->InitOnce(nullptr);

    std::vector<std::string> flagged;
    for (const auto& [ref, x] : byRef) {
      // Using covers Holding, Wielding and Wearing, so this shows that an item is in use but not
      // in which way. The map is ordered by ref, so wantFlagged has to be listed alphabetically.
      if (x->HasFlag(IsKey::Using)) flagged.push_back(ref);
    }
    EXPECT_EQ(c.wantFlagged, flagged) << c.name;
    EXPECT_EQ(c.wantBody, body->Any[AnyKey::Body]) << c.name;
    for (const std::string& ref : c.holding) {
      auto it = byRef.find(ref);
      // An item's ref is expected to be replaced by its UID even when it found no free slot, as
      // with the torch; the flag alone tells whether it is in use.
      const std::string want = it == byRef.end() ? "" : it->second->UID();
      EXPECT_THAT(body->Any[AnyKey::Holding_], ::testing::Contains(want))
          << c.name << ": " << ref;
    }
  }
}

TEST_F(ThingTest, InitOnceResetsThingsLoadedOutOfPlayOnlyWithTimeLeft) {
  const ThingPtr room = Make("a room", IsKey::Location);
  const ThingPtr waiting = Make("a waiting coin");
  const ThingPtr resting = Make("a resting coin");
  for (const ThingPtr& t : {waiting, resting}) {
    t->Int.Set(IntKey::ResetAfter, 60 * kSecond);
    Add(room->Out, t);
    t->Ref.Set(RefKey::Where, room);
  }
  // This is the one difference between the two coins; both have the same 60 s delay.
  waiting->Int.Set(IntKey::ResetDueIn, 5 * kSecond);

  room->InitOnce(nullptr);

  ASSERT_TRUE(waiting->Event.contains(EventKey::Reset));
  // The reset resumes with the 5 s that were stored and does not start over with the full 60 s.
  EXPECT_EQ(5 * kSecond, TimeLeft(waiting, EventKey::Reset).count());
  EXPECT_FALSE(resting->Event.contains(EventKey::Reset));
  EXPECT_EQ(room, waiting->Ref[RefKey::Origin]);
}

TEST_F(ThingTest, InitStartsActionAndHealthOfHurtCreature) {
  const ThingPtr rat = Make("a rat", IsKey::NPC);
  rat->Int.Set(IntKey::ActionAfter, 10 * kSecond);
  rat->Int.Set(IntKey::HealthAfter, 10 * kSecond);
  rat->Int.Set(IntKey::HealthCurrent, 3);
  rat->Int.Set(IntKey::HealthMaximum, 5);
  // The statue is just as hurt as the rat, 3 of 5, and has the same health delay, but it is no
  // NPC. Low health with a delay is therefore not enough to start a Health event.
  const ThingPtr statue = Make("a statue");
  statue->Int.Set(IntKey::HealthAfter, 10 * kSecond);
  statue->Int.Set(IntKey::HealthCurrent, 3);
  statue->Int.Set(IntKey::HealthMaximum, 5);

  rat->Init();
  statue->Init();

  EXPECT_TRUE(rat->Event.contains(EventKey::Action));
  EXPECT_TRUE(rat->Event.contains(EventKey::Health));
  EXPECT_TRUE(statue->Event.empty());
}

}  // namespace
}  // namespace tarnvel::core
