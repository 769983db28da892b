// Hides what the player types while a password is read.
#ifndef TARNVEL_TELNET_HIDDEN_INPUT_H_
#define TARNVEL_TELNET_HIDDEN_INPUT_H_

#include "telnet/terminal.h"

namespace tarnvel::telnet {

// HiddenInput asks the client to leave echoing to the server (IAC WILL
// ECHO) for as long as it lives, and gives echoing back (IAC WONT ECHO)
// when it goes, on every way out of the password prompts: a line read, a
// cancel, a time-out or a closed connection. Turning echo off and at once on
// again between two password prompts would race the client's answer, so one
// guard spans a run of them. The server echoes nothing of the line,
// so the password never shows. A client that has never sent a telnet
// command gets neither. The requests go out through the writer, ahead of
// anything sent after them. terminal must outlive the guard.
class HiddenInput {
 public:
  explicit HiddenInput(Terminal& terminal);
  ~HiddenInput();
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  Terminal& terminal_;
  bool asked_;
};

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_HIDDEN_INPUT_H_
