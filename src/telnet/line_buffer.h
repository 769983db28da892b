// Assembles input lines in a fixed-size buffer that reports over-long lines.
#ifndef TARNVEL_TELNET_LINE_BUFFER_H_
#define TARNVEL_TELNET_LINE_BUFFER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvel::telnet {

// LineBuffer holds lines of at most limit bytes. A line is everything up to
// and including a line feed; limit bytes without one make an over-long line.
// The caller reads raw bytes into at most Room() bytes, appends what they
// become (a line end may grow by a byte), and takes lines out.
class LineBuffer {
 public:
  enum class Status {
    kLine,      // line holds a whole line, line feed included
    kFull,      // line holds limit bytes without a line feed
    kNeedMore,  // no line yet: read more (at most Room() bytes)
  };

  explicit LineBuffer(std::size_t limit) : limit_(limit) {}

  void Append(std::string_view data) { pending_.append(data); }

  // Moves the next line, or the first limit bytes of an over-long one, into
  // line. Bytes after them stay for the next call.
  Status Take(std::string& line);

  std::size_t Room() const {
    return pending_.size() >= limit_ ? 0 : limit_ - pending_.size();
  }
  bool Empty() const { return pending_.empty(); }
  void Clear() { pending_.clear(); }

 private:
  std::size_t limit_;
  std::string pending_;
};

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_LINE_BUFFER_H_
