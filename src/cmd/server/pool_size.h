// How many threads run the server's io_context.
#ifndef TARNVEL_CMD_SERVER_POOL_SIZE_H_
#define TARNVEL_CMD_SERVER_POOL_SIZE_H_

#include <cstdint>

namespace tarnvel::server {

// Returns the number of threads for the io_context pool: forced when it is
// above 0 (capped at kMaxPoolThreads), else the number of CPUs the calling
// thread may run on (its affinity, so taskset and cpusets count, not the
// machine's cores). Never below 1.
int PoolSize(std::int64_t forced);

inline constexpr int kMaxPoolThreads = 256;

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_POOL_SIZE_H_
