/*
 * Checks HOLD, WEAR, WIELD and REMOVE from three sides: the answer Bob gets, what Ann sees in the
 * same room, and the slots left in Bob's body list. A test first sets the free slots, then gives
 * Bob gear with slot needs of its own, and then runs command lines in sequence, so that later
 * answers depend on what earlier lines took or gave back. Gear can also be made already in use, to
 * reach a refusal without running a command first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/command.h"
#include "support/game_fixture.h"

namespace tarnvel::core {
namespace {

using test::Done;
using test::Notice;
using test::Refused;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A room with two players in it, Bob (who acts) and Ann (who watches).
class EquipmentTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    room = Location("a room");
    bob = Player("Bob", room);
    ann = Player("Ann", room);
  }

  // Sets the slots that are free, not the whole body. A later call would replace the list.
  void Body(std::initializer_list<std::string> slots) {
    bob->Any.Set(AnyKey::Body, slots);
  }

  // A thing bob carries that occupies slots when used the way key says.
  ThingPtr Gear(std::string_view noun, AnyKey key,
                std::initializer_list<std::string> slots,
                IsKey inUse = IsKey::None) {
    // The flag is set directly, without the command, so no slots are taken from Bob's list. A test
    // that starts with gear in use has to give Body whatever it wants to count as free.
    ThingPtr t = Item(noun, bob);
    t->Any.Set(key, slots);
    t->SetFlag(inUse);
    return t;
  }

  // Returns only Bob's side. What Ann was told piles up until Told(ann) collects it.
  std::string BobDoes(std::string_view line) { return Run(bob, line); }

  // A copy in stored order. The order matters, because REMOVE puts slots back at the end.
  std::vector<std::string> FreeSlots() const { return bob->Any[AnyKey::Body]; }

  ThingPtr room, bob, ann;
};

// Two HAND slots take the torch and the shield, so the lantern finds none left and the answer must
// name both things in the way.
TEST_F(EquipmentTest, TwoHandsHoldTwoThingsAndThenNameThem) {
  Body({"HAND", "HAND"});
  const ThingPtr torch = Gear("TORCH", AnyKey::Holdable, {"HAND"});
  const ThingPtr shield = Gear("SHIELD", AnyKey::Holdable, {"HAND"});
  const ThingPtr lantern = Gear("LANTERN", AnyKey::Holdable, {"HAND"});
  Gear("SWORD", AnyKey::Wieldable, {"HAND"});

  EXPECT_EQ(Done("You hold the torch."), BobDoes("HOLD TORCH"));
  EXPECT_EQ(Notice("Bob holds a torch."), Told(ann));
  EXPECT_TRUE(torch->HasFlag(IsKey::Holding));
  EXPECT_THAT(FreeSlots(), ElementsAre("HAND"));

  EXPECT_EQ(Done("You hold the shield."), BobDoes("HOLD SHIELD"));
  EXPECT_TRUE(shield->HasFlag(IsKey::Holding));
  EXPECT_THAT(FreeSlots(), IsEmpty());

  // Both orders are accepted, since the test doesn't fix the order in which Bob's things are
  // walked through.
  EXPECT_THAT(
      BobDoes("HOLD LANTERN"),
      AnyOf(Refused("You can't hold the lantern while holding a torch and a "
                    "shield."),
            Refused("You can't hold the lantern while holding a shield and a "
                    "torch.")));
  // Using stands for any of the three uses, so this shows that the refusal left no flag behind.
  EXPECT_FALSE(lantern->HasFlag(IsKey::Using));

  // Only wielded things stand in a sword's way, even a torch that could be
  // wielded itself.
  torch->Any.Set(AnyKey::Wieldable, {"HAND"});
  EXPECT_EQ(Refused("You are incapable of wielding the sword properly."),
            BobDoes("WIELD SWORD"));
  EXPECT_THAT(FreeSlots(), IsEmpty());
}

// The dagger takes one of two HAND slots. The greatsword needs two and finds one, so it is refused
// and the dagger is named, although one hand is still free.
TEST_F(EquipmentTest, TwoHandedGreatswordNamesTheDaggerInTheOtherHand) {
  Body({"HAND", "HAND"});
  Gear("DAGGER", AnyKey::Wieldable, {"HAND"});
  const ThingPtr great =
      Gear("GREATSWORD", AnyKey::Wieldable, {"HAND", "HAND"});
  EXPECT_EQ(Done("You wield the dagger."), BobDoes("WIELD DAGGER"));
  EXPECT_EQ(Refused("You can't wield the greatsword while wielding a dagger."),
            BobDoes("WIELD GREATSWORD"));
  EXPECT_FALSE(great->HasFlag(IsKey::Wielding));
  EXPECT_THAT(FreeSlots(), ElementsAre("HAND"));
}

TEST_F(EquipmentTest, AThingInUseGetsNoSecondUse) {
  // All the slots are listed as free although four things are in use, so no refusal here can come
  // from a lack of slots. Each must come from the checks made before it.
  Body({"HAND", "HAND", "HEAD", "WAIST"});
  const ThingPtr torch =
      Gear("TORCH", AnyKey::Holdable, {"HAND"}, IsKey::Holding);
  torch->Any.Set(AnyKey::Wieldable, {"HAND"});
  // The candle has no wearable slots, so WEAR CANDLE is answered with that and not with the fact
  // that it is being held.
  const ThingPtr candle =
      Gear("CANDLE", AnyKey::Holdable, {"HAND"}, IsKey::Holding);
  const ThingPtr helmet =
      Gear("HELMET", AnyKey::Wearable, {"HEAD"}, IsKey::Wearing);
  // Slots for the other uses are needed to get past the check for unsuitable items and reach the
  // refusal about the present use.
  helmet->Any.Set(AnyKey::Holdable, {"HAND"});
  helmet->Any.Set(AnyKey::Wieldable, {"HAND"});
  const ThingPtr sword =
      Gear("SWORD", AnyKey::Wieldable, {"HAND"}, IsKey::Wielding);
  sword->Any.Set(AnyKey::Holdable, {"HAND"});
  sword->Any.Set(AnyKey::Wearable, {"WAIST"});
  const struct {
    std::string line, told;
  } cases[] = {
      {"HOLD TORCH", Notice("You are already holding the torch.")},
      {"WIELD TORCH", Refused("You can't wield the torch while holding it.")},
      {"WEAR CANDLE", Refused("The candle isn't something you can wear.")},
      {"WEAR HELMET", Notice("You are already wearing the helmet.")},
      {"HOLD HELMET", Refused("You can't hold the helmet while wearing it.")},
      {"WIELD HELMET", Refused("You can't wield the helmet while wearing it.")},
      {"WIELD SWORD", Notice("You are already wielding the sword.")},
      {"HOLD SWORD", Refused("You can't hold the sword while wielding it.")},
      {"WEAR SWORD", Refused("You can't wear the sword while wielding it.")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.told, BobDoes(c.line)) << c.line;
    EXPECT_EQ("", Told(ann)) << c.line;
    EXPECT_THAT(FreeSlots(), ElementsAre("HAND", "HAND", "HEAD", "WAIST"))
        << c.line;
  }
  // Compares all the flags at once, so a second use added beside the first would fail too.
  EXPECT_EQ(IsKey::Holding, torch->Is);
  EXPECT_EQ(IsKey::Wearing, helmet->Is);
  EXPECT_EQ(IsKey::Wielding, sword->Is);
}

TEST_F(EquipmentTest, IncapableAnswerEndsTheCommand) {
  // One HAND is free and the torch needs two. Nothing is held yet, so nothing can be named as
  // being in the way, and the command stops before the lantern.
  Body({"HAND"});
  const ThingPtr torch = Gear("TORCH", AnyKey::Holdable, {"HAND", "HAND"});
  const ThingPtr lantern = Gear("LANTERN", AnyKey::Holdable, {"HAND"});

  EXPECT_EQ(Refused("You are incapable of holding the torch properly."),
            BobDoes("HOLD TORCH LANTERN"));
  EXPECT_FALSE(lantern->HasFlag(IsKey::Holding)) << "never tried";
  EXPECT_THAT(FreeSlots(), ElementsAre("HAND"));

  // In the other order the lantern takes the only HAND first. The torch then has something to
  // blame and gets the refusal that names it.
  EXPECT_EQ(Done("You hold the lantern.") +
                Refused("You can't hold the torch while holding a lantern."),
            BobDoes("HOLD LANTERN TORCH"));
  EXPECT_TRUE(lantern->HasFlag(IsKey::Holding));
  EXPECT_FALSE(torch->HasFlag(IsKey::Holding));
}

TEST_F(EquipmentTest, EightFingersTakeEightRingsAndTheNinthIsRefused) {
  // HEAD is there to show that rings take only the slots they ask for.
  Body({"FINGER", "FINGER", "FINGER", "FINGER", "FINGER", "FINGER", "FINGER",
        "FINGER", "HEAD"});
  std::vector<ThingPtr> rings;
  // Nine rings for eight fingers, so exactly one must be left over.
  for (int i = 0; i < 9; ++i) {
    rings.push_back(Gear("RING", AnyKey::Wearable, {"FINGER"}));
  }
  // Bob gets nine answers and Ann eight notices, because a refusal is told only to the one who
  // acts.
  std::string expectBob, expectAnn;
  for (int i = 0; i < 8; ++i) {
    expectBob += Done("You wear the ring.");
    expectAnn += Notice("Bob wears a ring.");
  }
  expectBob += Refused(
      "You can't wear the ring while wearing a ring, a ring, a ring, "
      "a ring, a ring, a ring, a ring and a ring.");

  // ALL makes the one line apply to each ring in turn, and the last attempt finds all eight
  // fingers taken.
  EXPECT_EQ(expectBob, BobDoes("WEAR ALL RING"));
  EXPECT_EQ(expectAnn, Told(ann));
  // Counts worn rings instead of checking particular ones, as the test doesn't fix which ring is
  // refused.
  EXPECT_EQ(8, std::ranges::count_if(rings, [](const ThingPtr& r) {
              return r->HasFlag(IsKey::Wearing);
            }));
  EXPECT_THAT(FreeSlots(), ElementsAre("HEAD"));
}

// Follows the order of the list: HAND, HAND, HEAD loses its first HAND to the torch, leaving HAND,
// HEAD, and gets it back behind HEAD.
TEST_F(EquipmentTest, RemoveReturnsTheSlotsAtTheEndOfTheBody) {
  Body({"HAND", "HAND", "HEAD"});
  const ThingPtr torch = Gear("TORCH", AnyKey::Holdable, {"HAND"});
  const ThingPtr great =
      Gear("GREATSWORD", AnyKey::Wieldable, {"HAND", "HAND"});
  const ThingPtr helmet = Gear("HELMET", AnyKey::Wearable, {"HEAD"});
  // Gives the helmet a second slot list, so that returning the wrong one would show up in the
  // final check.
  helmet->Any.Set(AnyKey::Holdable, {"HAND"});
  BobDoes("HOLD TORCH");
  EXPECT_THAT(FreeSlots(), ElementsAre("HAND", "HEAD"));

  EXPECT_EQ(Done("You stop holding the torch."), BobDoes("REMOVE TORCH"));
  // Ann's messages weren't collected after HOLD, so both notices arrive together.
  EXPECT_EQ(Notice("Bob holds a torch.") + Notice("Bob stops holding a torch."),
            Told(ann));
  EXPECT_FALSE(torch->HasFlag(IsKey::Using));
  EXPECT_THAT(FreeSlots(), ElementsAre("HAND", "HEAD", "HAND"));
  // The flag is gone after the first REMOVE, so the second is refused and returns no slots a
  // second time.
  EXPECT_EQ(Refused("You are not using the torch."), BobDoes("REMOVE TORCH"));

  // The greatsword needs both HAND slots, which no longer stand side by side in the list. Only
  // their number counts.
  BobDoes("WIELD GREATSWORD");
  BobDoes("WEAR HELMET");
  EXPECT_THAT(FreeSlots(), IsEmpty());
  // A worn helmet gives back its worn slots, not the ones it could be held
  // with.
  EXPECT_EQ(Done("You stop wielding the greatsword.") +
                Done("You stop wearing the helmet."),
            BobDoes("REMOVE GREATSWORD HELMET"));
  // The greatsword is named first, so its two HAND slots come back before the helmet's HEAD.
  EXPECT_THAT(FreeSlots(), ElementsAre("HAND", "HAND", "HEAD"));
  EXPECT_FALSE(great->HasFlag(IsKey::Using));
  EXPECT_FALSE(helmet->HasFlag(IsKey::Using));
}

TEST_F(EquipmentTest, PromptsVetoesAndThingsNotCarried) {
  Body({"HAND", "HAND", "HEAD"});
  // The rock lies in the room and not with Bob, so the commands don't find it and quote the typed
  // word.
  Item("ROCK", room);
  Gear("PEBBLE", AnyKey::Holdable, {"HAND"});
  Gear("CROWN", AnyKey::Wearable, {"HEAD"})
      ->As.Set(AsKey::VetoWear, "The crown is not yours to wear.");
  Gear("ORB", AnyKey::Holdable, {"HAND"})
      ->As.Set(AsKey::VetoHold, "The orb burns your hand.");
  Gear("STAFF", AnyKey::Wieldable, {"HAND"})
      ->As.Set(AsKey::VetoWield, "The staff will not be wielded.");
  // Made already worn, because REMOVE looks at the veto only after it has found a use to end.
  Gear("RING", AnyKey::Wearable, {"HEAD"}, IsKey::Wearing)
      ->As.Set(AsKey::VetoRemove, "The ring will not come off.");
  const struct {
    std::string line, told;
  } cases[] = {
      {"HOLD", Notice("You go to hold... something?")},
      {"WEAR", Notice("You go to wear... something?")},
      {"WIELD", Notice("You go to wield... something?")},
      {"REMOVE", Notice("You go to remove... something?")},
      {"HOLD ROCK", Refused("You have no 'ROCK' to hold.")},
      {"WEAR ROCK", Refused("You have no 'ROCK' to wear.")},
      {"WIELD ROCK", Refused("You have no 'ROCK' to wield.")},
      {"REMOVE ROCK", Refused("You have no 'ROCK' to remove.")},
      {"WEAR PEBBLE", Refused("The pebble isn't something you can wear.")},
      {"WIELD PEBBLE", Refused("The pebble isn't something you can wield.")},
      {"HOLD CROWN", Refused("The crown isn't something you can hold.")},
      {"WEAR CROWN", Refused("The crown is not yours to wear.")},
      {"HOLD ORB", Refused("The orb burns your hand.")},
      {"WIELD STAFF", Refused("The staff will not be wielded.")},
      {"REMOVE RING", Refused("The ring will not come off.")},
      {"REMOVE PEBBLE", Refused("You are not using the pebble.")},
  };
  // No line may change anything: Ann hears nothing and the free slots stay the same after each
  // one, so the cases don't affect each other.
  for (const auto& c : cases) {
    EXPECT_EQ(c.told, BobDoes(c.line)) << c.line;
    EXPECT_EQ("", Told(ann)) << c.line;
    EXPECT_THAT(FreeSlots(), ElementsAre("HAND", "HAND", "HEAD")) << c.line;
  }
}

TEST_F(EquipmentTest, CrowdedLocationSeesNothing) {
  // With the limit at 2, Bob and Ann alone make the room crowded. Bob still gets his own answers,
  // and Ann gets none for either command.
  cfg.crowdSize = 2;
  Body({"HAND"});
  Gear("TORCH", AnyKey::Holdable, {"HAND"});
  EXPECT_EQ(Done("You hold the torch."), BobDoes("HOLD TORCH"));
  EXPECT_EQ(Done("You stop holding the torch."), BobDoes("REMOVE TORCH"));
  EXPECT_EQ("", Told(ann));
}

TEST_F(EquipmentTest, EveryUsingWordIsRegistered) {
  // The lock is held while the command table and the list of names are read.
  std::lock_guard lock(BWL);
  for (const char* w : {"HOLD", "WEAR", "WIELD", "REMOVE", "GET", "DROP",
                        "TAKE", "PUT", "READ", "OPEN", "CLOSE", "JUNK"}) {
    EXPECT_NE(nullptr, handlerFor(w)) << w;
    // binary_search works only on a sorted range, so a name that is present but out of order could
    // be missed here as well.
    EXPECT_TRUE(std::ranges::binary_search(commandNames, std::string(w))) << w;
  }
}

}  // namespace
}  // namespace tarnvel::core
