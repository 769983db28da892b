// The threads that run the server's one io_context.
#ifndef TARNVEL_CMD_SERVER_THREADS_H_
#define TARNVEL_CMD_SERVER_THREADS_H_

#include <asio.hpp>
#include <cstdint>

namespace tarnvel::server {

inline constexpr int kMaxThreads = 256;

// How many threads run the io_context: forced when it is above 0 (capped at
// kMaxThreads), else one per CPU the calling thread may run on (its
// affinity, so taskset and cpusets count, not the machine's cores). Never
// below 1.
int ThreadCount(std::int64_t forced);

// Runs io on ThreadCount(forced) threads, the calling one among them, and
// returns when io has run out of work or been stopped.
void RunThreads(asio::io_context& io, std::int64_t forced);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_THREADS_H_
