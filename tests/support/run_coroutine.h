// Running one coroutine of a test to its end on the test's own io_context.
#ifndef TARNVEL_TESTS_SUPPORT_RUN_COROUTINE_H_
#define TARNVEL_TESTS_SUPPORT_RUN_COROUTINE_H_

#include <gtest/gtest.h>

#include <asio.hpp>
#include <exception>
#include <functional>

namespace tarnvel::test {

// Runs body as a coroutine on io until it finishes: not until io runs out
// of work, since a connection's deadline timer sleeps on until the last
// deadline set. An exception body throws is rethrown; a body that could not
// finish (io ran dry first) fails the test.
inline void RunCoroutine(asio::io_context& io,
                         std::function<asio::awaitable<void>()> body) {
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await body();
        done = true;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  ASSERT_TRUE(done);
}

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_RUN_COROUTINE_H_
