/*
 * Hands out buffered input one line at a time, newline included, or everything pending once limit_
 * is reached without a newline.
 */
#include "client/line_buffer.h"

namespace tarnvel::client {

LineBuffer::Status LineBuffer::Take(std::string& line) {
  auto lf = pending_.find('\n');
  if (lf != std::string::npos) {
    line.assign(pending_, 0, lf + 1);
    pending_.erase(0, lf + 1);
    return Status::kLine;
  }
  if (pending_.size() >= limit_) {
    line = std::move(pending_);
    pending_.clear();
    return Status::kFull;
  }
  return Status::kNeedMore;
}

}  // namespace tarnvel::client
