// The server's threads, each running an io_context of its own.
//
// A connection lives on one context, so one thread, for its whole life: its
// reads, its writes and the wake-ups of its writer. Output that a command
// posts to a player on the same thread is then picked up by that thread
// without a lock or a wake-up, and no strand is needed to keep a
// connection's handlers apart. The world lock stays the one lock of the
// game; only output to players on other threads crosses over, as one post.
#ifndef TARNVEL_CMD_SERVER_THREADS_H_
#define TARNVEL_CMD_SERVER_THREADS_H_

#include <asio.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnvel::server {

inline constexpr int kMaxThreads = 256;

// How many threads run the server: forced when it is above 0 (capped at
// kMaxThreads), else one per CPU the calling thread may run on (its
// affinity, so taskset and cpusets count, not the machine's cores). Never
// below 1.
int ThreadCount(std::int64_t forced);

// The io_contexts of the server, one per thread. The first is main, run by
// the thread that calls Run: the accept loops, the world's timers, the
// signals and the services live there, besides its share of connections.
// Each other context is run by a thread of its own and serves connections
// only; it is kept running while it has none.
class IoThreads {
 public:
  // REQUIRES: threads >= 1; main is run by Run alone and outlives this
  // object.
  IoThreads(asio::io_context& main, int threads);
  ~IoThreads();
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  // Returns the executor of the next context in turn, main among them, for
  // a new connection. Safe from any thread.
  asio::any_io_executor Next();

  // Runs main on the calling thread and every other context on a thread of
  // its own. Returns once main has stopped or run out of work, having
  // stopped the other contexts and joined their threads.
  void Run();

 private:
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;

  asio::io_context& main_;
  std::vector<std::unique_ptr<asio::io_context>> others_;
  std::vector<Guard> idle_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_THREADS_H_
