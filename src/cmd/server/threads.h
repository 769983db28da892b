// The threads that run the server's one io_context.
#ifndef TARNVEL_CMD_SERVER_THREADS_H_
#define TARNVEL_CMD_SERVER_THREADS_H_

#include <asio.hpp>

namespace tarnvel::server {

// How many threads run the io_context.
unsigned ThreadCount();

// Runs io on ThreadCount() threads, the calling one among them, and returns
// when io has run out of work or been stopped.
void RunThreads(asio::io_context& io);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_THREADS_H_
