/*
 * Installs a seeded random source, a manual clock, a recording event runner and a log sink before
 * each test, then undoes these global settings in TearDown. Things from Make stay alive through
 * made_ until TearDown frees them, and the destructor checks through weak pointers that nothing
 * still holds them.
 */
#include "support/world_fixture.h"

#include "core/clock.h"
#include "core/event.h"
#include "core/random.h"
#include "log/log.h"

namespace tarnvel::test {

namespace {

// Every test draws the same numbers, so that a failure can be replayed.
constexpr uint64_t kSeed = 20240307;

}  // namespace

void WorldTest::SetUp() {
  savedCfg_ = core::cfg;
  core::SeedRandom(kSeed);
  core::SetClock(clock_);
  core::SetEventRunner([this](const ThingPtr& actor, EventKey e) {
    delivered_.push_back({actor->UID(), e});
    // Cancelled before the callback, so that an event onDeliver_ schedules anew is not cancelled
    // here.
    actor->Cancel(e);
    if (onDeliver_) onDeliver_(actor, e);
  });
  CaptureLog();
}

void WorldTest::CaptureLog() {
  log::SetSink([this](std::string_view line) { logged_.emplace_back(line); });
}

void WorldTest::TearDown() {
  for (const ThingPtr& t : made_) t->Free();
  made_.clear();
  core::World.clear();
  core::WorldStart.clear();
  core::Players.clear();
  // The runner and the log sink capture this, so neither may stay installed once the fixture is
  // gone.
  core::SetEventRunner(nullptr);
  core::SetClock(nullptr);
  core::SetRandomDraws(nullptr);
  log::SetSink(nullptr);
  core::cfg = savedCfg_;
}

// Members of derived fixtures are already destroyed here, but this class's own are not, so
// TearDown must have emptied made_ first.
WorldTest::~WorldTest() {
  for (const auto& [uid, weak] : watched_) {
    EXPECT_TRUE(weak.expired()) << uid << " outlived the test";
  }
}

ThingPtr WorldTest::Make(std::string_view name, IsKey is) {
  ThingPtr t = core::NewThing();
  if (!name.empty()) t->As.Set(AsKey::Name, std::string(name));
  t->Is = is;
  made_.push_back(t);
  Watch(t);
  return t;
}

// Keeps the UID as a string beside a weak pointer, which does not prolong the thing's life.
void WorldTest::Watch(const ThingPtr& t) { watched_.emplace_back(t->UID(), t); }

void WorldTest::Put(const ThingPtr& t, const ThingPtr& holder) {
  core::Add(holder->In, t);
  t->Ref.Set(RefKey::Where, holder);
}

std::chrono::nanoseconds WorldTest::TimeLeft(const ThingPtr& t, EventKey e) {
  return std::chrono::nanoseconds(t->Int[core::EventInt(e, core::DueAtOffset)] -
                                  core::Now());
}

std::vector<std::string> WorldTest::Logged(std::string_view text) const {
  std::vector<std::string> out;
  for (const std::string& line : logged_) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace tarnvel::test
