// A test fixture for command handlers: small worlds of locations, players
// and things built in the test, commands run through the real parser with
// the command table registered, and what each player would read taken from
// its mailbox.
#ifndef TARNVEL_CORE_TEST_GAME_H_
#define TARNVEL_CORE_TEST_GAME_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/bwl.h"
#include "core/command.h"
#include "core/state.h"
#include "core/test_world.h"
#include "mailbox/mailbox.h"
#include "text/unicode_case.h"

namespace tarnvel::core {

class TestGame : public TestWorld {
 protected:
  void SetUp() override {
    TestWorld::SetUp();
    std::lock_guard lock(BWL);
    RegisterCommandHandlers();
  }

  void TearDown() override {
    for (const auto& [uid, queue] : boxes_) mailbox::Delete(uid);
    boxes_.clear();
    TestWorld::TearDown();
  }

  // A location in World titled title.
  ThingPtr Location(std::string_view title, std::string_view description) {
    ThingPtr l = Make(title, IsKey::Location);
    l->As.Set(AsKey::Description, std::string(description));
    Add(World, l);
    return l;
  }

  // A one-way exit from from towards d.
  static void Exit(const ThingPtr& from, RefKey d, const ThingPtr& to) {
    from->Ref.Set(d, to);
  }

  // A player named name with a mailbox, standing in where (when given).
  ThingPtr Player(std::string_view name, const ThingPtr& where = nullptr) {
    ThingPtr p = Make(name, IsKey::Player | IsKey::HasBody);
    for (AsKey k : {AsKey::UName, AsKey::TheName, AsKey::UTheName}) {
      p->As.Set(k, std::string(name));
    }
    p->Any.Set(AnyKey::Alias, {"PLAYER", text::ToUpperCapitalSharpS(name)});
    boxes_[p->UID()] = mailbox::Add(p->UID());
    if (where) Stand(p, where);
    return p;
  }

  // Puts player p into location l.
  static void Stand(const ThingPtr& p, const ThingPtr& l) {
    p->Ref.Set(RefKey::Where, l);
    Add(l->Who, p);
  }

  // A thing called "a <noun>" ("the <noun>", "A <noun>", "The <noun>")
  // answering to the noun, in holder's In (when given).
  ThingPtr Item(std::string_view noun, const ThingPtr& holder = nullptr,
                IsKey is = IsKey::None) {
    std::string n(noun);
    ThingPtr t = Make("a " + n, is);
    t->As.Set(AsKey::UName, "A " + n);
    t->As.Set(AsKey::TheName, "the " + n);
    t->As.Set(AsKey::UTheName, "The " + n);
    t->Any.At(AnyKey::Alias).push_back(text::ToUpperCapitalSharpS(n));
    if (holder) Put(holder, t);
    return t;
  }

  // Runs line as actor (scripted words allowed, no echo), delivers the
  // output and returns what actor itself read.
  std::string Run(const ThingPtr& actor, std::string_view line) {
    state s = NewState(actor);
    s.preParse(line, true);
    return Read(actor);
  }

  // Everything delivered to p's mailbox since the last Read, in order.
  std::string Read(const ThingPtr& p) {
    std::string out;
    auto it = boxes_.find(p->UID());
    if (it == boxes_.end()) return out;
    while (auto msg = it->second->TryReceive()) out += *msg;
    return out;
  }

  static constexpr std::string_view kRed = "\x1b[31m";
  static constexpr std::string_view kGreen = "\x1b[32m";
  static constexpr std::string_view kYellow = "\x1b[33m";
  static constexpr std::string_view kCyan = "\x1b[36m";
  static constexpr std::string_view kReset = "\x1b[0m";

 private:
  std::map<std::string, std::shared_ptr<mailbox::Queue>> boxes_;
};

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_TEST_GAME_H_
