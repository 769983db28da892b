// What the bots of a run have done so far: counted by the bots as they go,
// read by the progress line and the summary at the end.
#ifndef TARNVEL_CMD_SWARM_TALLY_H_
#define TARNVEL_CMD_SWARM_TALLY_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace tarnvel::swarm {

// Why a login attempt failed.
enum class Failure {
  kConnect,  // the server could not be dialled
  kTimeout,  // a step of the login script had no answer in time
  kClosed,   // the connection broke during the login
  kAnswer,   // the server answered, but not with the text the script awaits
};
inline constexpr int kFailures = 4;

// The words the summary uses for f.
std::string_view FailureName(Failure f);

// Counters that any thread may add to and read, without order among them.
struct Tally {
  std::atomic<std::int64_t> launched{0};
  std::atomic<std::int64_t> botsLoggedIn{0};  // bots in at least once
  std::atomic<std::int64_t> logins{0};
  std::atomic<std::int64_t> commands{0};  // lines typed while playing
  std::atomic<std::int64_t> bytesReceived{0};
  std::atomic<std::int64_t> bytesInflated{0};                 // over MCCP2
  std::array<std::atomic<std::int64_t>, kFailures> failed{};  // by Failure

  static void Add(std::atomic<std::int64_t>& counter, std::int64_t n = 1) {
    counter.fetch_add(n, std::memory_order_relaxed);
  }
  static std::int64_t Get(const std::atomic<std::int64_t>& counter) {
    return counter.load(std::memory_order_relaxed);
  }
};

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_TALLY_H_
