// A test fixture for code that builds small worlds of things: timers run on
// a clock the test advances (support/manual_clock.h), fired events are
// recorded, the log is captured, the game's settings and random draws are
// put back afterwards, and at the end every thing made is freed and its
// storage checked to be gone.
#ifndef TARNVEL_TESTS_SUPPORT_WORLD_FIXTURE_H_
#define TARNVEL_TESTS_SUPPORT_WORLD_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/thing.h"
#include "core/types.h"
#include "support/manual_clock.h"

namespace tarnvel::test {

using core::AnyKey;
using core::AsKey;
using core::EventKey;
using core::IntKey;
using core::IsKey;
using core::RefKey;
using core::ThingPtr;

class WorldTest : public ::testing::Test {
 protected:
  // One fired event, as the recording runner saw it.
  struct Delivery {
    std::string uid;
    EventKey event;
  };

  static constexpr int64_t kSecond = 1'000'000'000;
  static constexpr int64_t kMilli = 1'000'000;

  // Checks that the storage of every thing made or watched is gone: by
  // then the fixture's own members, which may hold things, are gone too.
  ~WorldTest() override;

  void SetUp() override;
  void TearDown() override;

  // Returns a new thing named name with the flags is, kept alive until the
  // end of the test and then freed.
  ThingPtr Make(std::string_view name = "", IsKey is = IsKey::None);

  // Checks at the end of the test that t's storage has been reclaimed.
  void Watch(const ThingPtr& t);

  // Lists t in holder's In and makes holder its Ref[Where].
  static void Put(const ThingPtr& t, const ThingPtr& holder);

  // Moves the test's clock forward by d, firing every timer that falls due
  // on the way (see ManualClock::Advance). REQUIRES: BWL not held.
  void Advance(std::chrono::nanoseconds d) { clock_->Advance(d); }

  // Returns the time until t's pending event e fires, read from its DueAt.
  static std::chrono::nanoseconds TimeLeft(const ThingPtr& t, EventKey e);

  // Sends the log to logged_ again, after code under test has put its own
  // sink in place and taken it away.
  void CaptureLog();

  // Returns the lines logged so far that contain text.
  std::vector<std::string> Logged(std::string_view text) const;

  // The clock the timers of every thing run on during the test.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // The events fired so far, when the recording runner is installed (it is
  // until a test or fixture installs another, as GameTest does). It cancels
  // the event, as a handler would, then calls onDeliver_.
  std::vector<Delivery> delivered_;
  std::function<void(const ThingPtr&, EventKey)> onDeliver_;
  std::vector<std::string> logged_;

 private:
  core::Settings savedCfg_;
  std::vector<ThingPtr> made_;
  std::vector<std::pair<std::string, std::weak_ptr<core::Thing>>> watched_;
};

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_WORLD_FIXTURE_H_
