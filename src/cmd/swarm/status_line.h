// A line of progress kept at the bottom of a terminal, below the log: a log
// line is written over it and it is drawn again beneath. Where the output is
// no terminal it is never shown, so that a pipe or a file gets the log and
// nothing else.
#ifndef TARNVEL_CMD_SWARM_STATUS_LINE_H_
#define TARNVEL_CMD_SWARM_STATUS_LINE_H_

#include <functional>
#include <string>
#include <string_view>

namespace tarnvel::swarm {

class StatusLine {
 public:
  using Write = std::function<void(std::string_view bytes)>;
  // terminal: whether the output is a terminal. write puts bytes out.
  StatusLine(bool terminal, Write write);

  // Shows text (one line, no line feed, shorter than the terminal is wide)
  // in place of the one shown; an empty text takes it away.
  void Show(std::string_view text);

  // Writes line, a finished log line, above the status.
  void Log(std::string_view line);

 private:
  bool terminal_;
  Write write_;
  std::string shown_;
};

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_STATUS_LINE_H_
