/*
 * Saves players one at a time from a coroutine that holds BWL only inside its two helpers, so the
 * lock is free during each wait. Since players may leave between saves, a round carries uids and
 * looks each one up again under the lock.
 */
#include "core/autosave.h"

#include <asio/experimental/as_tuple.hpp>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/bwl.h"
#include "core/cmd_quit.h"
#include "core/thing.h"

namespace tarnvel::core {

namespace {

std::vector<std::string> playersNow() {
  std::lock_guard lock(BWL);
  std::vector<std::string> uids;
  uids.reserve(Players.size());
  for (const auto& [uid, p] : Players) uids.push_back(uid);
  return uids;
}

void saveIfPresent(const std::string& uid) {
  std::lock_guard lock(BWL);
  if (ThingPtr p = Find(Players, uid)) {
    SaveInBackground(p, SaveNotice::kFailureOnly);
  }
}

}  // namespace

asio::awaitable<void> Autosave(std::chrono::nanoseconds period) {
  using asio::experimental::as_tuple;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::vector<std::string> round = playersNow();
    // Four players and a period of 600 s give a save every 150 s; an empty round takes the whole
    // period, which also avoids dividing by zero.
    const std::chrono::nanoseconds step =
        round.empty() ? period
                      : period / static_cast<std::int64_t>(round.size());
    auto next = std::chrono::steady_clock::now();
    // At least one pass, so that an empty game still waits instead of spinning.
    for (std::size_t i = 0; i < std::max<std::size_t>(round.size(), 1); ++i) {
      // Deadlines advance from the round's start, so a slow save does not
      // stretch the period.
      next +=
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
      timer.expires_at(next);
      auto [ec] = co_await timer.async_wait(as_tuple(asio::use_awaitable));
      if (ec) co_return;
      if (i < round.size()) saveIfPresent(round[i]);
    }
  }
}

}  // namespace tarnvel::core
