/*
 * Cuts lines off the front of the pending bytes, looking for a line feed before testing for
 * overflow.
 */
#include "telnet/line_buffer.h"

namespace tarnvel::telnet {

LineBuffer::Status LineBuffer::Take(std::string& line) {
  auto lf = pending_.find('\n');
  // With a limit of 80, a line feed at index 79 fits; at index 80 the first 80 bytes go out as
  // kFull.
  if (lf != std::string::npos && lf < limit_) {
    line.assign(pending_, 0, lf + 1);
    pending_.erase(0, lf + 1);
    return Status::kLine;
  }
  if (pending_.size() >= limit_) {
    line.assign(pending_, 0, limit_);
    pending_.erase(0, limit_);
    return Status::kFull;
  }
  return Status::kNeedMore;
}

}  // namespace tarnvel::telnet
