// A first-in first-out list of messages that holds no memory while empty.
#ifndef TARNVEL_MAILBOX_FIFO_H_
#define TARNVEL_MAILBOX_FIFO_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tarnvel::mailbox {

// Fifo keeps the messages waiting for one client, in a ring that doubles
// when full. A std::deque keeps a 512-byte block and its map for as long as
// it lives, so every connected client paid for them while its mailbox sat
// empty, which it almost always does; Fifo gives its storage back whenever
// its last message is taken. Not safe for concurrent use.
class Fifo {
 public:
  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }

  void Push(std::string msg);
  // Removes and returns the oldest message. REQUIRES: !Empty().
  std::string Pop();

  // The messages the storage has room for: 0 whenever the fifo is empty.
  std::size_t Capacity() const { return ring_.size(); }

 private:
  void grow();

  // Every slot is a string; a power of two of them, or none.
  std::vector<std::string> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace tarnvel::mailbox

#endif  // TARNVEL_MAILBOX_FIFO_H_
