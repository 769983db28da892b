// The progress of preparing many accounts, for an operator at a terminal:
// each hash takes its time (about 25 ms at the server's default cost), so
// ten thousand accounts would otherwise be minutes of silence. One line,
// drawn again in place, with an estimate of the time left; nothing at all
// where the output is no terminal.
#ifndef TARNVEL_CMD_MAKEBOTS_PROGRESS_H_
#define TARNVEL_CMD_MAKEBOTS_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnvel::makebots {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::function<void(std::string_view bytes)>;
  using Now = std::function<Clock::time_point()>;

  // terminal: whether the output is a terminal; total: the accounts to
  // prepare. write puts bytes out; now tells the time.
  Progress(bool terminal, std::int64_t total, Write write,
           Now now = Clock::now);

  // After each account, done counting from 1; the line is drawn at most
  // every kEvery, and for the last account.
  void Done(std::int64_t done);

  // Takes the line away, so that what is written next starts a clean line.
  void End();

  // "Preparing bot accounts: 1234 of 10000 (12%), about 3m40s left": the
  // time left from the pace so far.
  static std::string Text(std::int64_t done, std::int64_t total,
                          Clock::duration elapsed);

  static constexpr auto kEvery = std::chrono::milliseconds(250);

 private:
  bool terminal_;
  std::int64_t total_;
  Write write_;
  Now now_;
  Clock::time_point start_;
  Clock::time_point drawn_;
  bool shown_ = false;
};

}  // namespace tarnvel::makebots

#endif  // TARNVEL_CMD_MAKEBOTS_PROGRESS_H_
