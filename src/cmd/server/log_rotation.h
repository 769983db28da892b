// Reopening the log file on SIGHUP, for log rotation.
#ifndef TARNVEL_CMD_SERVER_LOG_ROTATION_H_
#define TARNVEL_CMD_SERVER_LOG_ROTATION_H_

#include <asio.hpp>

namespace tarnvel::server {

// Adds SIGHUP to hangups and, each time it arrives, reopens the log file
// (log::ReopenFile) and logs "Log file reopened", or why it could not be.
// hangups must outlive the io_context's run and go before the io_context.
void ReopenLogOnHangup(asio::signal_set& hangups);

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_LOG_ROTATION_H_
