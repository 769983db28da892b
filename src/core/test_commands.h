// A test fixture for command handlers: the registered command table, a small
// world of named things (testing::Scene) and players whose mailboxes show
// what each of them was told, with timers that can be driven on the test's
// own io_context.
#ifndef TARNVEL_CORE_TEST_COMMANDS_H_
#define TARNVEL_CORE_TEST_COMMANDS_H_

// Asio picks its allocator by what was included before it; event.cc, where
// the timers' waits are allocated, includes it first, so this file does too.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "core/bwl.h"
#include "core/command.h"
#include "core/event.h"
#include "core/message_color.h"
#include "core/state.h"
#include "core/test_scene.h"
#include "log/log.h"
#include "text/unicode_case.h"

namespace tarnvel::core::testing {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(BWL);
    saved_ = cfg;
    log::SetSink([](std::string_view) {});
    RegisterCommandHandlers();
  }

  void TearDown() override {
    std::lock_guard lock(BWL);
    SetTimerExecutor(asio::any_io_executor());
    cfg = saved_;
    log::SetSink({});
  }

  // Runs line as typed by who (without the echo of typed input), or as a
  // scripted command, and delivers its output.
  void Run(const ThingPtr& who, std::string_view line) {
    state s = NewState(who);
    s.preParse(line, false);
  }
  void Script(const ThingPtr& who, std::string_view line) {
    state s = NewState(who);
    s.preParse(line, true);
  }

  // Everything who was told since the last call.
  std::string Told(const ThingPtr& who) { return world.Text(who); }

  // A player in location called name ("Bob") in every form of its name.
  ThingPtr Player(const ThingPtr& location, std::string_view name) {
    ThingPtr p = world.Player(location, text::ToUpperCapitalSharpS(name));
    for (AsKey k : {AsKey::Name, AsKey::TheName, AsKey::UTheName})
      p->As.Set(k, std::string(name));
    return p;
  }

  // A thing in holder answering to noun: "a ball", "the ball", "The ball"
  // for the noun BALL (and "an" before a vowel).
  ThingPtr Item(const ThingPtr& holder, std::string_view noun,
                std::initializer_list<std::string_view> qualifiers = {}) {
    std::string lower(noun);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool vowel =
        std::string_view("aeiou").find(lower[0]) != std::string_view::npos;
    ThingPtr t =
        world.Item(holder, (vowel ? "an " : "a ") + lower, {noun}, qualifiers);
    t->As.Set(AsKey::TheName, "the " + lower);
    t->As.Set(AsKey::UTheName, "The " + lower);
    return t;
  }

  // Sends the timers of every thing scheduled from now on to the test's own
  // io_context, run by RunFor.
  void DriveTimers() {
    std::lock_guard lock(BWL);
    SetTimerExecutor(io_.get_executor());
  }

  // Runs the timers until pred (checked under BWL) holds or two seconds
  // pass; returns pred's last answer.
  template <typename Pred>
  bool RunUntil(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    io_.restart();
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(BWL);
        if (pred()) return true;
      }
      io_.run_one_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(BWL);
    return pred();
  }

  static constexpr int64_t kSecond = 1'000'000'000;
  static constexpr int64_t kMilli = 1'000'000;

  // Declared before the world, so that the world's things, whose timers
  // wait on it, go first.
  asio::io_context io_;
  Scene world;

 private:
  Settings saved_;
};

// The start of a message of each colour as a player receives it: a new
// line, then the colour of a refusal, of the actor's own doing, or of a
// notice.
inline const std::string R = "\n" + std::string(kRefuse);
inline const std::string G = "\n" + std::string(kDone);
inline const std::string Y = "\n" + std::string(kNotice);

// A location with two players in it, Bob (who acts) and Ann (who watches).
class BobAndAnnTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    room = world.Location();
    bob = Player(room, "Bob");
    ann = Player(room, "Ann");
  }

  ThingPtr room, bob, ann;
};

}  // namespace tarnvel::core::testing

#endif  // TARNVEL_CORE_TEST_COMMANDS_H_
