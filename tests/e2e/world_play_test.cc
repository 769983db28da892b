// End-to-end play in the bundled world: respawning items, a self-closing
// door, equipment, talk, a fight to the death and an administrator's panic,
// each checked from every player's terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "login/password.h"
#include "recordjar/recordjar.h"
#include "world_copy.h"

namespace tarnvel::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Green(std::string_view s) { return "\n\033[32m" + std::string(s); }
std::string Yellow(std::string_view s) { return "\n\033[33m" + std::string(s); }
std::string Red(std::string_view s) { return "\n\033[31m" + std::string(s); }

// What LOOK shows: title, description, the players and things seen (each
// with its colour sequence), and the exits.
std::string Look(std::string_view title, std::string_view description,
                 const std::vector<std::string>& seen, std::string_view exits) {
  std::string out = "\n\033[36m[" + std::string(title) + "]\033[0m\n" +
                    std::string(description) + "\n";
  for (const auto& s : seen) out += "\n" + s;
  if (!seen.empty()) out += "\n";
  return out + "\n\033[36mYou see exits: \033[0m" + std::string(exits);
}

std::string PlayerHere(std::string_view name) {
  return "\033[32mYou see " + std::string(name) + " here.";
}
std::string ThingHere(std::string_view name) {
  return "\033[33mYou see " + std::string(name) + " here.";
}

std::string Smoke(std::string_view name) {
  return Yellow("There is a cloud of smoke from which " + std::string(name) +
                " emerges coughing and spluttering.");
}

// The status line as the server sends it to a 80x25 terminal.
std::string Status(int health) {
  return "\033[23;1H\033[44m\033[37m\033[0K Health: " + std::to_string(health) +
         "/30\0338";
}

using Route = std::vector<std::pair<std::string, std::string>>;

const Route kSquareToOrchard = {{"n", "High Street"},
                                {"n", "North Gate"},
                                {"n", "Edge of the Wood"},
                                {"e", "Abandoned Orchard"}};
const Route kSquareToSmithy = {{"n", "High Street"}, {"w", "The Smithy"}};
const Route kSquareToGreen = {{"s", "Tanner's Lane"}, {"s", "Village Green"}};

void Walk(Player& p, const Route& route) {
  for (const auto& [dir, title] : route) {
    ASSERT_TRUE(p.Walk(dir, title)) << dir << " to " << title;
  }
}

// Sets one field of one record of a player file (record 0 is the account,
// record 1 the character).
void EditPlayerFile(const std::string& path, std::size_t record,
                    const std::string& field, const std::string& value) {
  recordjar::Jar jar;
  {
    std::ifstream in(path);
    jar = recordjar::Read(in, "description");
  }
  ASSERT_GT(jar.size(), record) << path;
  jar[record][field] = value;
  std::ofstream out(path, std::ios::trunc);
  recordjar::Write(jar, out, "description", {});
}

// Creates a character at the start and quits again, so that its file can be
// edited before it comes back.
void CreateAndQuit(WorldServer& server, const std::string& account,
                   std::string_view name) {
  {
    Player p(server.Port());
    p.Create(account, name);
    p.Send("quit");
    p.Term().ReadToEOF();
  }
  ASSERT_TRUE(server.WaitLog("Quitting: " + login::AccountKey(account)))
      << server.Log();
}

// Two players at the market square, Bob arriving after Ann.
struct Pair {
  // Ann is created now, or, when returning, logs in to her existing account.
  Pair(int port, std::string_view tag, bool annReturns = false)
      : ann(port), bob(port) {
    if (annReturns) {
      ann.Login(Account(tag, "ann"));
    } else {
      ann.Create(Account(tag, "ann"), "Ann");
    }
    bob.Create(Account(tag, "bob"), "Bob");
    ann.Expect(Smoke("Bob"));
  }
  static std::string Account(std::string_view tag, std::string_view who) {
    return std::string(tag) + "-account-" + std::string(who);
  }
  // Both walk the route, Ann first; Ann sees Bob arrive.
  void Walk(const Route& route) {
    e2e::Walk(ann, route);
    e2e::Walk(bob, route);
    ann.Expect(Yellow("Bob enters."));
  }
  Player ann;
  Player bob;
};

constexpr std::string_view kOrchard =
    "Gnarled apple trees stand in crooked rows, their branches grown wild and\n"
    "tangled together overhead. Long grass hides the windfalls, and wasps "
    "drone\n"
    "lazily among them. Nobody has picked this orchard for years, but the "
    "trees\n"
    "still bear. The edge of the wood is back to the west.";

constexpr std::string_view kGreen =
    "A broad green of springy turf, with a maypole at its centre and a bench "
    "under\n"
    "an old chestnut tree. Geese patrol the grass with an air of ownership. A "
    "low\n"
    "wattle fence runs along the northern side, with a stile where Tanner's "
    "Lane\n"
    "comes in. To the east is a sheepfold, to the west a duck pond, and the "
    "south\n"
    "gate of the town lies beyond the green.";

constexpr std::string_view kGoose =
    "A large white goose with an orange beak and a mean, knowing eye. It "
    "hisses at\n"
    "anything that comes near, including other geese.";

TEST(BundledWorld, PickedUpAppleComesBackWhileTheCopyStaysCarried) {
  WorldServer server({.rewrites = {{"wood.trj", "APPLE", "Reset",
                                    "SPAWN→TRUE AFTER→2S JITTER→1S"}}});
  Pair p(server.Port(), "apple");
  p.Walk(kSquareToOrchard);

  p.ann.Do("get apple", Green("You get the red apple."));
  p.bob.Expect(Yellow("Ann picks up the red apple."));
  p.bob.Do("look",
           Look("Abandoned Orchard", kOrchard, {PlayerHere("Ann")}, "west"));

  const std::string drops = Yellow(
      "An apple drops from a branch and lands in the grass with a soft thump.");
  EXPECT_TRUE(p.ann.Expect(drops, 10000ms));
  EXPECT_TRUE(p.bob.Expect(drops, 10000ms));
  p.bob.Do("look", Look("Abandoned Orchard", kOrchard,
                        {PlayerHere("Ann"), ThingHere("a red apple")}, "west"));
  p.ann.Expect(Yellow("Bob starts looking around."));

  p.bob.Do("get apple", Green("You get the red apple."));
  p.ann.Expect(Yellow("Bob picks up the red apple."));
  const std::string oneApple = "\nYou currently have:\n  a red apple";
  p.ann.Do("inventory", oneApple);
  p.bob.Do("inv", oneApple);

  // Each copy is a thing of its own: junking Ann's leaves Bob's.
  p.ann.Do("junk apple", Green("You junk the red apple."));
  p.bob.Expect(Yellow("Ann junks a red apple."));
  p.ann.Do("inv", Yellow("You are not carrying anything."));
  p.bob.Do("inv", oneApple);
}

TEST(BundledWorld, LoafTakenFromTheBasketIsBakedAgain) {
  WorldServer server({.rewrites = {{"town.trj", "LOAF", "Reset",
                                    "SPAWN→TRUE AFTER→2S JITTER→1S"}}});
  Pair p(server.Port(), "loaf");
  p.Walk({{"w", "Hobb's Bakery"}});

  p.ann.Do("take loaf from basket",
           Green("You take the crusty loaf out of the bread basket."));
  p.bob.Expect(Yellow("Ann takes something out of the bread basket."));
  p.bob.Do("take loaf from basket",
           Red("The bread basket does not seem to contain 'LOAF'."));

  const std::string baked =
      Yellow("Hobb slides a fresh loaf out of the oven and into the basket.");
  EXPECT_TRUE(p.ann.Expect(baked, 10000ms));
  EXPECT_TRUE(p.bob.Expect(baked, 10000ms));
  p.bob.Do("take loaf from basket",
           Green("You take the crusty loaf out of the bread basket."));
  p.ann.Expect(Yellow("Bob takes something out of the bread basket."));

  p.ann.Do("get basket", Red("Hobb's wife gives you a look that could curdle "
                             "milk. The basket stays."));
  p.ann.Do("put loaf into basket",
           Red("This basket is for bread, not for your odds and ends."));
  p.ann.Do("inv", "\nYou currently have:\n  a crusty loaf");
}

TEST(BundledWorld, InnDoorClosesItselfAndBothSidesSeeIt) {
  WorldServer server({.rewrites = {{"town.trj", "INNDOOR", "Door",
                                    "EXIT→E RESET→2S JITTER→1S"}}});
  Pair p(server.Port(), "door");
  p.Walk({{"e", "Innyard"}});
  const std::string blockedEast =
      Red("You can't go east, the stout oak door is blocking your way.");
  const std::string closes = Yellow("The stout oak door closes.");

  p.ann.Do("e", blockedEast);
  p.ann.Do("open door", Green("You open the stout oak door."));
  p.bob.Expect(Yellow("Ann opens the stout oak door."));
  ASSERT_TRUE(p.bob.Walk("e", "The Lantern and Ladle"));
  p.ann.Expect(Yellow("Bob leaves east."));

  // Nobody closes it: its own timer does, on both sides of it.
  EXPECT_TRUE(p.ann.Expect(closes, 10000ms));
  EXPECT_TRUE(p.bob.Expect(closes, 10000ms));
  EXPECT_THAT(p.ann.Transcript(), Not(HasSubstr("You close")));
  p.ann.Do("e", blockedEast);
  p.bob.Do("w", Red("You can't go west, the stout oak door is blocking your "
                    "way."));

  // Opened from inside, the yard hears it too.
  p.bob.Do("open door", Green("You open the stout oak door."));
  p.ann.Expect(Yellow("The stout oak door opens."));
  ASSERT_TRUE(p.ann.Walk("e", "The Lantern and Ladle"));
  p.bob.Expect(Yellow("Ann enters."));
  EXPECT_TRUE(p.ann.Expect(closes, 10000ms));
  EXPECT_TRUE(p.bob.Expect(closes, 10000ms));
  p.ann.Do("close door", Red("The stout oak door is already closed."));
}

TEST(BundledWorld, SmithsSwordIsWieldedAndHelmetWorn) {
  WorldServer server;
  Pair p(server.Port(), "smithy");
  p.Walk(kSquareToSmithy);

  p.ann.Do("get anvil", Red("You heave at the anvil, but it might as well be "
                            "nailed to the world."));
  p.ann.Do("get sword", Green("You get the short sword."));
  p.bob.Expect(Yellow("Ann picks up the short sword."));
  p.ann.Do("get helmet", Green("You get the iron helmet."));
  p.bob.Expect(Yellow("Ann picks up the iron helmet."));

  p.ann.Do("wield sword", Green("You wield the short sword."));
  p.bob.Expect(Yellow("Ann wields a short sword."));
  p.ann.Do("wear helmet", Green("You wear the iron helmet."));
  p.bob.Expect(Yellow("Ann wears an iron helmet."));
  p.ann.Do("wear sword", Red("The short sword isn't something you can wear."));
  p.ann.Do("wield helmet",
           Red("The iron helmet isn't something you can wield."));
  p.ann.Do("wield sword", Yellow("You are already wielding the short sword."));
  p.ann.Do("drop sword", Red("You can't drop the short sword while using it."));

  p.ann.Send("inventory");
  EXPECT_GE(p.ann.ExpectAny({Typed("inventory",
                                   "\nYou currently have:\n"
                                   "  a short sword (wielded)\n"
                                   "  an iron helmet (worn)"),
                             Typed("inventory",
                                   "\nYou currently have:\n"
                                   "  an iron helmet (worn)\n"
                                   "  a short sword (wielded)")},
                            5000ms),
            0);
  p.bob.Expect(Yellow("Ann checks over their gear."));

  p.ann.Do("remove sword", Green("You stop wielding the short sword."));
  p.bob.Expect(Yellow("Ann stops wielding a short sword."));
  p.ann.Do("drop sword", Green("You drop the short sword."));
  p.bob.Expect(Yellow("Ann drops a short sword."));
  p.ann.Do("inv", "\nYou currently have:\n  an iron helmet (worn)");
}

TEST(BundledWorld, SayTellAndWhisperReachExactlyTheirListeners) {
  WorldServer server;
  Player ann(server.Port());
  ann.Create("talk-ann-1", "Ann");
  Player bob(server.Port());
  bob.Create("talk-bob-1", "Bob");
  Player cid(server.Port());
  cid.Create("talk-cid-1", "Cid");
  Player dan(server.Port());
  dan.Create("talk-dan-1", "Dan");
  // Dan listens from the High Street, one exit away.
  ASSERT_TRUE(dan.Walk("n", "High Street"));
  for (Player* p : {&ann, &bob, &cid}) {
    ASSERT_TRUE(p->Expect(Yellow("Dan leaves north.")));
  }
  const std::size_t a = ann.Mark(), b = bob.Mark(), c = cid.Mark(),
                    d = dan.Mark();

  const std::string say = "say Good morning!";
  ann.Send(say);
  ann.Expect(Typed(say, Green("You say: Good morning!")));
  bob.Expect(Yellow("Ann says: Good morning!"));
  cid.Expect(Yellow("Ann says: Good morning!"));
  dan.Expect(Yellow("You hear talking nearby."));

  const std::string tell = "tell ann Nice hat.";
  bob.Send(tell);
  bob.Expect(Typed(tell, Green("You say to Ann: Nice hat.")));
  ann.Expect(Green("Bob says to you: Nice hat."));
  cid.Expect(Yellow("Bob says to Ann: Nice hat."));

  const std::string whisper = "whisper bob it is Borrowed";
  cid.Send(whisper);
  cid.Expect(Typed(whisper, Green("You whisper to Bob: it is Borrowed")));
  bob.Expect(Green("Cid whispers to you: it is Borrowed"));
  ann.Expect(Yellow("Cid whispers something to Bob."));

  EXPECT_THAT(ann.MessagesSince(a),
              ElementsAre(Typed(say, Green("You say: Good morning!")),
                          Green("Bob says to you: Nice hat."),
                          Yellow("Cid whispers something to Bob.")));
  EXPECT_THAT(bob.MessagesSince(b),
              ElementsAre(Yellow("Ann says: Good morning!"),
                          Typed(tell, Green("You say to Ann: Nice hat.")),
                          Green("Cid whispers to you: it is Borrowed")));
  EXPECT_THAT(
      cid.MessagesSince(c),
      ElementsAre(Yellow("Ann says: Good morning!"),
                  Yellow("Bob says to Ann: Nice hat."),
                  Typed(whisper, Green("You whisper to Bob: it is Borrowed"))));
  // The TELL is heard nearby too, but the mailbox drops a message equal to
  // the last one; the whisper is not heard at all.
  EXPECT_THAT(dan.MessagesSince(d),
              ElementsAre(Yellow("You hear talking nearby.")));
}

// How a fight against a goose went, as its attacker read it.
struct Fight {
  bool killed = false;
  int dealt = 0;  // hit points taken from the goose
  int taken = 0;  // hit points the goose took from the attacker
  int rounds = 0;
};

// The goose's return is hurried to 1 to 2 seconds; waiting for it is
// capped far beyond that for a machine busy with other tests.
constexpr auto kGooseBack = 20000ms;
constexpr std::string_view kGreenExits = "north, east, south, west";

// Attacks the goose of the green and follows the rounds to its death. Every
// round is exactly one of the two hit messages, 2 to 4 damage each.
Fight FightGoose(Player& ann, Player& bob) {
  Fight f;
  if (!ann.Do("hit goose", Green("You attack the white goose!"))) return f;
  bob.Expect(Yellow("Ann attacks the white goose!"));
  std::vector<std::string> rounds;
  for (int d = 2; d <= 4; ++d) {
    const std::string dt = " doing " + std::to_string(d) + " damage.";
    rounds.push_back(Green("You hit the white goose" + dt));
    rounds.push_back(Red("The white goose hits you" + dt));
    rounds.push_back(Green("You hit the white goose" + dt) +
                     "\nYou kill a white goose!");
  }
  while (!f.killed && f.rounds < 30) {
    int i = ann.ExpectAny(rounds, 10000ms);
    if (i < 0) break;
    ++f.rounds;
    const int damage = 2 + i / 3;
    switch (i % 3) {
      case 0:
        f.dealt += damage;
        break;
      case 1:
        f.taken += damage;
        break;
      case 2:
        f.dealt += damage;
        f.killed = true;
        // A hurt goose heals while it fights, so it may need more.
        EXPECT_GE(f.dealt, 6) << "the goose died with hit points left";
        break;
    }
  }
  EXPECT_TRUE(f.killed);
  bob.ExpectText("\033[33mAnn hits a white goose.\nAnn kills a white goose!");
  return f;
}

// The fight over real connections: what each terminal is shown, the status
// line of the one who is hurt included. The corpse's minute and the goose's
// minutes out of play, at their own timings, are played in-process on a
// clock the test moves (src/world/fight_play_test.cc); here the goose's
// return is hurried, and the corpse is not waited for.
TEST(BundledWorld, GooseFoughtToDeathLeavesACorpseComesBackAndAnnHeals) {
  // The geese stay where they are: the pond's goose walking in, or this
  // one walking off, would make the goose killed one that comes back
  // elsewhere, the longer a loaded machine takes over the test the likelier.
  WorldServer server(
      {.rewrites = {{"town.trj", "GOOSE", "Reset", "AFTER→1S JITTER→1S"},
                    {"town.trj", "GOOSE", "OnAction",
                     "$ACT pulls up a beakful of grass."}}});
  // Ann heals every 2 seconds instead of every 10, so that even a long fight
  // is soon healed.
  CreateAndQuit(server, Pair::Account("fight", "ann"), "Ann");
  EditPlayerFile(
      server.PlayerFile(login::AccountKey(Pair::Account("fight", "ann"))), 1,
      "HEALTH", "AFTER→2S CURRENT→30 MAXIMUM→30 RESTORE→2");
  Pair p(server.Port(), "fight", true);
  p.Walk(kSquareToGreen);
  const std::string back =
      Yellow("You notice a white goose you didn't see before.");

  const std::size_t annFights = p.ann.Mark(), bobFights = p.bob.Mark();
  Fight first = FightGoose(p.ann, p.bob);
  ASSERT_TRUE(first.killed);
  const std::size_t annDead = p.ann.Mark(), bobDead = p.bob.Mark();
  // The goose is back a second or two after its death, on a loaded machine
  // perhaps before Bob has looked: wait for its return first, so that what
  // the look lists does not depend on how fast the test runs.
  EXPECT_TRUE(p.ann.ExpectSince(annDead, back, kGooseBack));
  EXPECT_TRUE(p.bob.ExpectSince(bobDead, back, kGooseBack));
  const std::string ann = PlayerHere("Ann"), goose = ThingHere("a white goose"),
                    corpse = ThingHere("the corpse of a white goose");
  p.bob.Send("look");
  // The two things are listed in the order of their UIDs.
  EXPECT_GE(
      p.bob.ExpectAny({Typed("look", Look("Village Green", kGreen,
                                          {ann, goose, corpse}, kGreenExits)),
                       Typed("look", Look("Village Green", kGreen,
                                          {ann, corpse, goose}, kGreenExits))},
                      5000ms),
      0);
  p.bob.Do("examine corpse",
           Green("You examine the corpse of a white goose.\n\033[0m") +
               std::string(kGoose));

  // A goose may die without landing a blow; fight the one that came back
  // until Ann has something to heal.
  int taken = first.taken, fights = 1;
  while (taken == 0 && fights < 6) {
    Fight again = FightGoose(p.ann, p.bob);
    ASSERT_TRUE(again.killed);
    taken += again.taken;
    ++fights;
    EXPECT_TRUE(p.ann.Expect(back, kGooseBack));
  }
  ASSERT_GT(taken, 0) << fights << " fights and not one blow from a goose";
  // The damage of each blow is for the two fighters alone.
  EXPECT_THAT(p.bob.Transcript().substr(bobFights), Not(HasSubstr("damage")));

  // Healing may finish during a fight or after it: at most 15 steps of 2
  // seconds for 30 hit points.
  EXPECT_TRUE(p.ann.ExpectSince(annFights, Status(30), 45000ms));
  EXPECT_TRUE(p.ann.ExpectSince(annFights, Green("You feel healthy.")));
  EXPECT_TRUE(p.bob.ExpectSince(bobFights, Yellow("Ann looks healthy.")));
}

TEST(BundledWorld, PanicEndsOnlyTheAdministratorsConnection) {
  WorldServer server;
  const std::string account = "panic-admin-1";
  const std::string key = login::AccountKey(account);
  {
    Player ada(server.Port());
    ada.Create(account, "Ada");
    ada.Do("#debug panic", Red("You don't have permission to use #DEBUG."));
    ada.Send("quit");
    ada.Term().ReadToEOF();
  }
  ASSERT_TRUE(server.WaitLog("Quitting: " + key)) << server.Log();
  EditPlayerFile(server.PlayerFile(key), 0, "PERMISSIONS", "ADMIN");

  Player bob(server.Port());
  bob.Create("panic-bystander", "Bob");
  Player ada(server.Port());
  ada.Login(account);
  bob.Expect(Smoke("Ada"));
  ada.Do("#debug",
         Yellow("#DEBUG requires a sub-command: CPUPROF|MEMPROF|PANIC"));

  const std::size_t mark = bob.Mark();
  ada.Send("#debug panic");
  const std::string left = ada.Term().ReadToEOF();
  EXPECT_THAT(left, HasSubstr("You panic!"));
  EXPECT_TRUE(server.WaitLog("client panicked: User panicked."))
      << server.Log();
  const std::string gone = Yellow(
      "Ada gives a strangled cry of 'Bye Bye', slowly fades away and is "
      "gone.");
  EXPECT_TRUE(bob.Expect(gone));
  ASSERT_TRUE(server.Running());

  bob.Do("/who", Green("You are all alone in this world."));
  // The panic saved Ada and let go of her account: she comes back, still an
  // administrator.
  Player again(server.Port());
  again.Login(account);
  bob.Expect(Smoke("Ada"));
  again.Do("#debug",
           Yellow("#DEBUG requires a sub-command: CPUPROF|MEMPROF|PANIC"));
  EXPECT_THAT(
      bob.MessagesSince(mark),
      ElementsAre(gone,
                  Typed("/who", Green("You are all alone in this world.")),
                  Smoke("Ada")));
}

}  // namespace
}  // namespace tarnvel::e2e
