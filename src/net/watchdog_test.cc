#include "net/watchdog.h"

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarnvel::net {
namespace {

using asio::experimental::as_tuple;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = Watchdog::Clock;

// A connected pair of sockets on loopback; reads on near never see data
// unless the test writes to far.
struct Pair {
  asio::io_context io;
  asio::ip::tcp::socket near{io}, far{io};
  Pair() {
    asio::ip::tcp::acceptor acc(io, {asio::ip::make_address("127.0.0.1"), 0});
    near.connect(acc.local_endpoint());
    far = acc.accept();
  }
};

// Runs p.io until done() holds, for at most a generous while.
template <typename Pred>
void RunUntil(Pair& p, Pred done) {
  const auto cap = Clock::now() + seconds(30);
  while (!done() && Clock::now() < cap && p.io.run_one_for(seconds(1))) {
  }
}

struct ReadResult {
  std::error_code ec;
  std::size_t n = 0;
  bool expired = false;
};

// Reads once on p.near under dog with the given deadline, set at since.
asio::awaitable<void> watchedRead(Pair& p, Watchdog& dog,
                                  Clock::time_point deadline,
                                  std::optional<ReadResult>& out,
                                  Clock::time_point since = Clock::now()) {
  char buf[16];
  auto slot = dog.Start(Watchdog::kRead, deadline, since);
  auto [ec, n] = co_await p.near.async_read_some(
      asio::buffer(buf),
      asio::bind_cancellation_slot(slot, as_tuple(asio::use_awaitable)));
  out = ReadResult{ec, n, dog.Finish(Watchdog::kRead)};
}

// One read under its own watchdog with a deadline within from now, the peer
// sending sent (when not empty); empty when the read never ended.
std::optional<ReadResult> OneWatchedRead(Clock::duration within,
                                         std::string_view sent) {
  Pair p;
  Watchdog dog(p.io.get_executor());
  std::optional<ReadResult> r;
  asio::co_spawn(p.io, watchedRead(p, dog, Clock::now() + within, r),
                 asio::detached);
  if (!sent.empty()) asio::write(p.far, asio::buffer(sent));
  RunUntil(p, [&] { return r.has_value(); });
  return r;
}

TEST(Watchdog, CancelsAReadWhoseDeadlinePasses) {
  std::optional<ReadResult> r = OneWatchedRead(milliseconds(20), "");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->expired);
  EXPECT_EQ(r->ec, asio::error::operation_aborted);
}

TEST(Watchdog, LeavesAReadThatEndsInTimeAlone) {
  std::optional<ReadResult> r = OneWatchedRead(seconds(60), "hi");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->expired);
  EXPECT_FALSE(r->ec);
  EXPECT_EQ(r->n, 2u);
}

// The read after a timely one gets a later deadline; the timer, armed for the
// first, must not cut the second short, and must still end it once its own
// deadline passes.
TEST(Watchdog, ALaterDeadlineIsKeptWhenTheTimerWakesForAnEarlierOne) {
  Pair p;
  Watchdog dog(p.io.get_executor());
  std::optional<ReadResult> first, second;
  const auto start = Clock::now();
  asio::co_spawn(
      p.io,
      [&]() -> asio::awaitable<void> {
        co_await watchedRead(p, dog, start + milliseconds(100), first);
        co_await watchedRead(p, dog, Clock::now() + milliseconds(400), second);
      },
      asio::detached);
  asio::write(p.far, asio::buffer(std::string("x")));
  RunUntil(p, [&] { return second.has_value(); });
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->expired);
  EXPECT_TRUE(second->expired);
  // The second read started after the first returned, so its 400 ms count
  // from then, past the first deadline.
  EXPECT_GE(Clock::now() - start, milliseconds(400));
}

// The first read's handler stays installed for the next read to replace;
// the first deadline passing in between, with nothing watched, cuts neither
// that read nor the next.
TEST(Watchdog, KeepsTheHandlerBetweenReadsAndCutsNothingUnwatched) {
  Pair p;
  Watchdog dog(p.io.get_executor());
  std::optional<ReadResult> first, second;
  bool keptBetween = false;
  asio::steady_timer pause(p.io);
  asio::co_spawn(
      p.io,
      [&]() -> asio::awaitable<void> {
        co_await watchedRead(p, dog, Clock::now() + milliseconds(50), first);
        keptBetween =
            dog.Start(Watchdog::kRead, Clock::time_point::max()).has_handler();
        dog.Finish(Watchdog::kRead);
        pause.expires_after(milliseconds(150));
        co_await pause.async_wait(as_tuple(asio::use_awaitable));
        asio::write(p.far, asio::buffer(std::string("yz")));
        co_await watchedRead(p, dog, Clock::now() + seconds(60), second);
      },
      asio::detached);
  asio::write(p.far, asio::buffer(std::string("x")));
  RunUntil(p, [&] { return second.has_value(); });
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->expired);
  EXPECT_TRUE(keptBetween);
  EXPECT_FALSE(second->expired);
  EXPECT_FALSE(second->ec);
  EXPECT_EQ(second->n, 2u);
}

// The last owner of a connection may let it go on another thread (the
// session that took it over) while its timer fires on the connection's
// own: the two must not race (a ThreadSanitizer build tells).
TEST(Watchdog, GoesOnAnotherThreadWhileItsTimerFires) {
  asio::io_context io(1);
  auto busy = asio::make_work_guard(io);
  std::thread runner([&io] { io.run(); });
  for (int i = 0; i < 200; ++i) {
    std::promise<std::unique_ptr<Watchdog>> made;
    asio::post(io, [&io, &made] {
      auto dog = std::make_unique<Watchdog>(io.get_executor());
      // Overdue at once: the timer's handler is queued on io's thread.
      dog->Start(Watchdog::kRead, Clock::now());
      dog->Finish(Watchdog::kRead);
      made.set_value(std::move(dog));
    });
    made.get_future().get().reset();
  }
  // The two sides share a lock now: neither may be left holding it, or the
  // connection's thread would never run another handler.
  std::promise<void> ran;
  asio::post(io, [&ran] { ran.set_value(); });
  EXPECT_EQ(std::future_status::ready,
            ran.get_future().wait_for(std::chrono::seconds(30)));
  busy.reset();
  runner.join();
}

// A write with an earlier deadline than the pending read moves the timer
// forward; the read is not cancelled with it.
TEST(Watchdog, AnEarlierWriteDeadlineFiresWithoutTouchingTheRead) {
  Pair p;
  Watchdog dog(p.io.get_executor());
  std::optional<ReadResult> read;
  bool writeExpired = false;
  asio::co_spawn(p.io, watchedRead(p, dog, Clock::now() + seconds(60), read),
                 asio::detached);
  asio::steady_timer wait(p.io);
  asio::co_spawn(
      p.io,
      [&]() -> asio::awaitable<void> {
        dog.Start(Watchdog::kWrite, Clock::now() + milliseconds(20));
        wait.expires_after(milliseconds(200));
        co_await wait.async_wait(as_tuple(asio::use_awaitable));
        writeExpired = dog.Finish(Watchdog::kWrite);
        asio::write(p.far, asio::buffer(std::string("ok")));
      },
      asio::detached);
  RunUntil(p, [&] { return read.has_value(); });
  EXPECT_TRUE(writeExpired);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->expired);
  EXPECT_EQ(read->n, 2u);
}

// A read deadline an hour ahead, cut as the shortening says from the moment
// it was set: cut to nothing or to a half that has passed already, the read
// ends at once as a time-out; cut to a half still ahead, it gets its bytes.
TEST(Watchdog, ShortensAReadDeadlineFromTheMomentItWasSet) {
  using std::chrono::hours;
  using std::chrono::nanoseconds;
  struct Case {
    const char* name;
    Watchdog::Shortening shorten;
    Clock::duration setAgo;
    bool expired;
  };
  const auto half = [](nanoseconds granted) { return granted / 2; };
  const Case cases[] = {
      {"cut to nothing", [](nanoseconds) { return nanoseconds(0); },
       Clock::duration(0), true},
      {"half, set an hour ago", half, hours(1), true},
      {"half, set now", half, Clock::duration(0), false},
      {"no shortening", nullptr, hours(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    Watchdog dog(p.io.get_executor());
    dog.ShortenReads(c.shorten);
    std::optional<ReadResult> r;
    const auto now = Clock::now();
    asio::co_spawn(p.io, watchedRead(p, dog, now + hours(1), r, now - c.setAgo),
                   asio::detached);
    if (!c.expired) asio::write(p.far, asio::buffer(std::string("hi")));
    RunUntil(p, [&] { return r.has_value(); });
    ASSERT_TRUE(r.has_value()) << "an hour's read was not cut";
    EXPECT_EQ(c.expired, r->expired);
    EXPECT_EQ(c.expired ? 0u : 2u, r->n);
  }
}

// A read already waiting when the shortening grows is cut once the
// rechecker is called, from another thread, and a rechecker outliving its
// watchdog does nothing.
TEST(Watchdog, RecheckerCutsAReadAlreadyWaiting) {
  Pair p;
  std::optional<ReadResult> r;
  std::function<void()> recheck;
  {
    Watchdog dog(p.io.get_executor());
    asio::co_spawn(p.io,
                   watchedRead(p, dog, Clock::now() + std::chrono::hours(1), r),
                   asio::detached);
    p.io.poll();
    ASSERT_FALSE(r.has_value());
    dog.ShortenReads(
        [](std::chrono::nanoseconds) { return std::chrono::nanoseconds(0); });
    recheck = dog.Rechecker();
    std::thread([&] { recheck(); }).join();
    RunUntil(p, [&] { return r.has_value(); });
    ASSERT_TRUE(r.has_value()) << "the waiting read was not cut";
    EXPECT_TRUE(r->expired);
  }
  recheck();
  p.io.restart();
  p.io.poll();
}

}  // namespace
}  // namespace tarnvel::net
