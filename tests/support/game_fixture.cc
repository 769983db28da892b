/*
 * Builds small game worlds and runs commands in them, collecting what the players are told. Player
 * gives a character a mailbox and remembers its queue in boxes_; Run, RunScripted and Fire cause
 * output, and Messages drains it from that queue. Reading is destructive: text returned once is
 * not returned again.
 */
#include "support/game_fixture.h"

#include <cctype>
#include <mutex>

#include "core/bwl.h"
#include "core/command.h"
#include "core/message_color.h"
#include "core/state.h"
#include "text/unicode_case.h"

namespace tarnvel::test {

namespace {

std::string message(std::string_view colour, std::string_view text) {
  std::string out = "\n";
  out.append(colour).append(text);
  return out;
}

}  // namespace

void GameTest::SetUp() {
  WorldTest::SetUp();
  // The lock is taken only after the base set-up has finished, and covers the registration of the
  // handlers.
  std::lock_guard lock(core::BWL);
  core::RegisterCommandHandlers();
}

void GameTest::TearDown() {
  // Mailboxes are removed by UID while the base fixture's world is still up.
  for (const auto& [uid, queue] : boxes_) mailbox::Delete(uid);
  boxes_.clear();
  WorldTest::TearDown();
}

ThingPtr GameTest::Location(std::string_view name,
                            std::string_view description) {
  ThingPtr l = Make(name, IsKey::Location);
  l->As.Set(AsKey::Description, std::string(description));
  core::Add(core::World, l);
  return l;
}

void GameTest::Exit(const ThingPtr& from, RefKey d, const ThingPtr& to) {
  from->Ref.Set(d, to);
}

ThingPtr GameTest::Player(std::string_view name, const ThingPtr& where) {
  ThingPtr p = Make(name, IsKey::Player | IsKey::HasBody);
  for (AsKey k : {AsKey::UName, AsKey::TheName, AsKey::UTheName}) {
    p->As.Set(k, std::string(name));
  }
  p->As.Set(AsKey::DynamicAlias, "PLAYER");
  // Bob gets the aliases PLAYER and BOB.
  p->Any.Set(AnyKey::Alias, {"PLAYER", text::ToUpperCapitalSharpS(name)});
  boxes_[p->UID()] = mailbox::Add(p->UID());
  if (where) {
    // The place is recorded on both sides: the player refers to where, and where lists the player
    // in Who.
    p->Ref.Set(RefKey::Where, where);
    core::Add(where->Who, p);
  }
  return p;
}

ThingPtr GameTest::Item(std::string_view noun, const ThingPtr& holder,
                        IsKey is) {
  std::string n(noun);
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The test for an empty noun comes first, as n[0] would name no letter then. "Apple" is already
  // lower case here, so it becomes "an apple".
  const bool vowel = !n.empty() && std::string_view("aeiou").find(n[0]) !=
                                       std::string_view::npos;
  const std::string article = vowel ? "an " : "a ";
  ThingPtr t = Make(article + n, is);
  t->As.Set(AsKey::UName, (vowel ? "An " : "A ") + n);
  t->As.Set(AsKey::TheName, "the " + n);
  t->As.Set(AsKey::UTheName, "The " + n);
  t->Any.At(AnyKey::Alias).push_back(text::ToUpperCapitalSharpS(n));
  if (holder) Put(t, holder);
  return t;
}

std::string GameTest::Run(const ThingPtr& actor, std::string_view line) {
  core::state s = core::NewState(actor);
  // The false marks the line as typed by a player; RunScripted passes true, which lets scripted
  // commands through.
  s.preParse(line, false);
  // Text that actor was sent earlier and has not read comes back too, ahead of this command's
  // output. Call Told first when only the new output matters.
  return Told(actor);
}

std::string GameTest::RunScripted(const ThingPtr& actor,
                                  std::string_view line) {
  core::state s = core::NewState(actor);
  s.preParse(line, true);
  return Told(actor);
}

void GameTest::Fire(const ThingPtr& t, EventKey e) {
  std::lock_guard lock(core::BWL);
  core::Script(t, core::eventCommands.at(e));
}

std::string GameTest::Told(const ThingPtr& p) {
  std::string out;
  for (const std::string& m : Messages(p)) out += m;
  return out;
}

std::vector<std::string> GameTest::Messages(const ThingPtr& p) {
  std::vector<std::string> out;
  auto it = boxes_.find(p->UID());
  // Things not made by Player have no queue here and yield an empty list.
  if (it == boxes_.end()) return out;
  while (auto msg = it->second->TryReceive()) out.push_back(*msg);
  return out;
}

std::string Refused(std::string_view text) {
  return message(core::kRefuse, text);
}
std::string Done(std::string_view text) { return message(core::kDone, text); }
std::string Notice(std::string_view text) {
  return message(core::kNotice, text);
}

std::string Echo(std::string_view typed) {
  // Unlike the other three helpers, an echo ends with a colour reset.
  return message(core::kEcho, ">").append(typed).append(core::kReset);
}

}  // namespace tarnvel::test
