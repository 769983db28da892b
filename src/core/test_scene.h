// Small worlds for the tests of the command state, the matcher and the
// handlers: locations, players with mailboxes, items and creatures, all
// freed again when the world goes.
#ifndef TARNVEL_CORE_TEST_SCENE_H_
#define TARNVEL_CORE_TEST_SCENE_H_

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/thing.h"
#include "mailbox/mailbox.h"

namespace tarnvel::core::testing {

class Scene {
 public:
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Frees every thing made here and deletes the mailboxes.
  ~Scene() {
    for (const auto& [uid, q] : queues_) mailbox::Delete(uid);
    for (const auto& t : made_) t->Free();
  }

  ThingPtr Location(std::string_view name = "a room") {
    ThingPtr t = keep(NewThing());
    t->SetFlag(IsKey::Location);
    t->As.Set(AsKey::Name, std::string(name));
    return t;
  }

  // A player in location's Who, with a mailbox when connected is set.
  ThingPtr Player(const ThingPtr& location, std::string_view alias,
                  bool connected = true) {
    ThingPtr t = keep(NewThing());
    t->SetFlag(IsKey::Player);
    t->As.Set(AsKey::Name, std::string(alias));
    t->As.Set(AsKey::DynamicAlias, "PLAYER");
    t->Any.At(AnyKey::Alias).push_back(std::string(alias));
    if (location) {
      Add(location->Who, t);
      t->Ref.Set(RefKey::Where, location);
    }
    if (connected) queues_[t->UID()] = mailbox::Add(t->UID());
    return t;
  }

  // A thing in holder's In answering to aliases and qualifiers.
  ThingPtr Item(const ThingPtr& holder, std::string_view name,
                std::initializer_list<std::string_view> aliases,
                std::initializer_list<std::string_view> qualifiers = {}) {
    ThingPtr t = keep(NewThing());
    t->As.Set(AsKey::Name, std::string(name));
    for (auto a : aliases) t->Any.At(AnyKey::Alias).emplace_back(a);
    for (auto q : qualifiers) t->Any.At(AnyKey::Qualifier).emplace_back(q);
    if (holder) Put(t, holder);
    return t;
  }

  // Lists t in holder's In and makes holder its Where.
  static void Put(const ThingPtr& t, const ThingPtr& holder) {
    Add(holder->In, t);
    t->Ref.Set(RefKey::Where, holder);
  }

  // Takes every message waiting in player's mailbox.
  std::vector<std::string> Received(const ThingPtr& player) {
    std::vector<std::string> out;
    auto it = queues_.find(player->UID());
    if (it == queues_.end()) return out;
    while (auto m = it->second->TryReceive()) out.push_back(*m);
    return out;
  }

  // The messages of player's mailbox joined into one text.
  std::string Text(const ThingPtr& player) {
    std::string all;
    for (const auto& m : Received(player)) all += m;
    return all;
  }

 private:
  ThingPtr keep(ThingPtr t) {
    made_.push_back(t);
    return t;
  }

  std::vector<ThingPtr> made_;
  std::map<std::string, std::shared_ptr<mailbox::Queue>> queues_;
};

}  // namespace tarnvel::core::testing

#endif  // TARNVEL_CORE_TEST_SCENE_H_
