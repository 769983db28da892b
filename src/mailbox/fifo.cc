#include "mailbox/fifo.h"

#include <utility>

namespace tarnvel::mailbox {

namespace {

// Room made at the first message after the fifo drained: a command's answer
// and the status line after it, plus what the room said meanwhile.
constexpr std::size_t kFirstRoom = 4;

}  // namespace

void Fifo::Push(std::string msg) {
  if (count_ == ring_.size()) grow();
  ring_[(head_ + count_) & (ring_.size() - 1)] = std::move(msg);
  ++count_;
}

std::string Fifo::Pop() {
  std::string msg = std::move(ring_[head_]);
  head_ = (head_ + 1) & (ring_.size() - 1);
  if (--count_ == 0) {
    std::vector<std::string>().swap(ring_);
    head_ = 0;
  }
  return msg;
}

void Fifo::grow() {
  std::vector<std::string> bigger(ring_.empty() ? kFirstRoom
                                                : 2 * ring_.size());
  for (std::size_t i = 0; i < count_; ++i) {
    bigger[i] = std::move(ring_[(head_ + i) & (ring_.size() - 1)]);
  }
  ring_.swap(bigger);
  head_ = 0;
}

}  // namespace tarnvel::mailbox
