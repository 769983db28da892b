// The test fixture for command handlers: small worlds of locations, players
// and things built in the test (on WorldTest), commands run through the real
// parser with the command table registered, fired events run as the real
// scripted commands, and what each player was told read from its mailbox.
//
//   ThingPtr hall = Location("Hall", "A big hall.");
//   ThingPtr bob = Player("Bob", hall), ann = Player("Ann", hall);
//   Item("ball", hall);
//   EXPECT_EQ(Done("You get the ball."), Run(bob, "GET BALL"));
//   EXPECT_EQ(Notice("Bob picks up the ball."), Told(ann));
#ifndef TARNVEL_TESTS_SUPPORT_GAME_FIXTURE_H_
#define TARNVEL_TESTS_SUPPORT_GAME_FIXTURE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "mailbox/mailbox.h"
#include "support/world_fixture.h"

namespace tarnvel::test {

class GameTest : public WorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A location in World named name ("Hall"), described by description.
  ThingPtr Location(std::string_view name, std::string_view description = "");

  // A one-way exit from from towards d, leading to to.
  static void Exit(const ThingPtr& from, RefKey d, const ThingPtr& to);

  // A connected player named name ("Bob") in every form of its name,
  // answering to PLAYER and to its name in upper case as a new character
  // does, with a body and a
  // mailbox, standing in where when given. It is not listed in Players.
  ThingPtr Player(std::string_view name, const ThingPtr& where = nullptr);

  // A thing called "a <noun>" ("an" before a vowel; "A <noun>",
  // "the <noun>", "The <noun>") answering to the noun in upper case, with
  // the flags is, in holder's In when given. The noun is written in lower
  // case whatever its case here.
  ThingPtr Item(std::string_view noun, const ThingPtr& holder = nullptr,
                IsKey is = IsKey::None);

  // Runs line as typed by actor (scripted "$" words answer "Eh?"), without
  // the echo of typed input, delivers the output and returns what actor
  // itself was told.
  std::string Run(const ThingPtr& actor, std::string_view line);

  // Runs line as a scripted command of actor, the way a fired timer runs
  // its event, and returns what actor was told.
  std::string RunScripted(const ThingPtr& actor, std::string_view line);

  // Runs t's event e now, as its timer does when it fires: the event's
  // scripted command ("$RESET" for Reset) as t, under BWL, its output
  // delivered. Reads nothing.
  void Fire(const ThingPtr& t, EventKey e);

  // Everything delivered to p's mailbox since the last Told, Run or RunScripted
  // that read it, in order.
  std::string Told(const ThingPtr& p);

  // The same as Told, one entry per message as it was posted.
  std::vector<std::string> Messages(const ThingPtr& p);

 private:
  std::map<std::string, std::shared_ptr<mailbox::Queue>> boxes_;
};

// A message as a player receives it: a new line, the colour of a refusal
// (Refused), of the actor's own doing (Done) or of a notice of what others
// do or what happens (Notice), then the text.
std::string Refused(std::string_view text);
std::string Done(std::string_view text);
std::string Notice(std::string_view text);

// The echo of a line the player typed, as the player receives it.
std::string Echo(std::string_view typed);

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_GAME_FIXTURE_H_
