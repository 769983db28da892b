// A test fixture for code that builds small worlds of things: it drives the
// timers on its own io_context, records the events delivered, captures the
// log, and at the end frees everything it made and checks that the storage
// of every thing is gone.
#ifndef TARNVEL_CORE_TEST_WORLD_H_
#define TARNVEL_CORE_TEST_WORLD_H_

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bwl.h"
#include "core/event.h"
#include "core/thing.h"
#include "log/log.h"

namespace tarnvel::core {

class TestWorld : public ::testing::Test {
 protected:
  struct Delivery {
    std::string uid;
    EventKey event;
  };

  void SetUp() override {
    savedCfg_ = cfg;
    SetTimerExecutor(io_.get_executor());
    SetEventRunner([this](const ThingPtr& actor, EventKey e) {
      delivered_.push_back({actor->UID(), e});
      // A handler starts by cancelling its own event.
      actor->Cancel(e);
      if (onDeliver_) onDeliver_(actor, e);
    });
    log::SetSink([this](std::string_view line) { logged_.emplace_back(line); });
  }

  void TearDown() override {
    for (const ThingPtr& t : made_) {
      if (auto live = t) live->Free();
    }
    made_.clear();
    World.clear();
    WorldStart.clear();
    Players.clear();
    // Let the cancelled waits complete so that their callbacks are released.
    io_.restart();
    io_.poll();
    SetEventRunner(nullptr);
    SetTimerExecutor(asio::any_io_executor());
    log::SetSink(nullptr);
    cfg = savedCfg_;
    for (const auto& [uid, weak] : watched_) {
      EXPECT_TRUE(weak.expired()) << uid << " outlived the test";
    }
  }

  // Returns a new thing named name ("a ball": Name, TheName "the ball"),
  // kept alive until the end of the test and then freed.
  ThingPtr Make(std::string_view name = "", IsKey is = IsKey::None) {
    ThingPtr t = NewThing();
    if (!name.empty()) t->As.Set(AsKey::Name, std::string(name));
    t->Is = is;
    made_.push_back(t);
    Watch(t);
    return t;
  }

  // Checks at the end of the test that t's storage has been reclaimed.
  void Watch(const ThingPtr& t) { watched_.emplace_back(t->UID(), t); }

  // Puts t into holder's In with its Ref[Where].
  static void Put(const ThingPtr& holder, const ThingPtr& t) {
    Add(holder->In, t);
    t->Ref.Set(RefKey::Where, holder);
  }

  // Runs the io_context until n more events have been delivered or the
  // time-out passes; returns true when they were.
  bool RunUntilDelivered(size_t n, std::chrono::milliseconds timeout =
                                       std::chrono::milliseconds(2000)) {
    const size_t want = delivered_.size() + n;
    const auto end = std::chrono::steady_clock::now() + timeout;
    io_.restart();
    while (delivered_.size() < want && std::chrono::steady_clock::now() < end) {
      io_.run_one_for(std::chrono::milliseconds(10));
    }
    return delivered_.size() >= want;
  }

  // Returns the lines logged so far that contain text.
  std::vector<std::string> Logged(std::string_view text) const {
    std::vector<std::string> out;
    for (const std::string& line : logged_) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  static constexpr int64_t kSecond = 1'000'000'000;
  static constexpr int64_t kMilli = 1'000'000;

  asio::io_context io_;
  std::vector<Delivery> delivered_;
  std::function<void(const ThingPtr&, EventKey)> onDeliver_;
  std::vector<std::string> logged_;

 private:
  Settings savedCfg_;
  std::vector<ThingPtr> made_;
  std::vector<std::pair<std::string, std::weak_ptr<Thing>>> watched_;
};

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_TEST_WORLD_H_
