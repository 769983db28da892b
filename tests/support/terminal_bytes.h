// The bytes the server writes to a telnet terminal before and around the
// game: its telnet offers, the terminal probe, and the screen layout of a
// terminal of a given size, for tests that check what a player receives
// byte for byte.
#ifndef TARNVEL_TESTS_SUPPORT_TERMINAL_BYTES_H_
#define TARNVEL_TESTS_SUPPORT_TERMINAL_BYTES_H_

#include <string>
#include <string_view>

namespace tarnvel::test {

// Returns s with every line feed written as CR LF, as the server writes
// text to a terminal.
std::string Crlf(std::string_view s);

// The byte sequences of a terminal of the given size.
struct Screen {
  int width = 80;
  int height = 25;

  std::string Output() const;  // switches to the output region
  std::string Input() const;   // back to the input line
  std::string Reset() const;   // gives the screen back
  std::string Setup() const;   // the initial layout
  // One message as the server writes it: output sequence, "\033[0m", the
  // message, input sequence, with line feeds written as CR LF.
  // REQUIRES: no line of msg is wider than width - 2.
  std::string Wrap(std::string_view msg) const;
};

// The probe the server sends first on every connection.
std::string ProbeText();
// The telnet options the server offers with the probe; a client that
// answers none of them gets nothing else of telnet. MSSP is offered only by
// a server that has a description of itself to give (the real server
// always has; a session run in a test without one does not).
std::string Offers(bool mssp = true);
// What the server writes after the probe, for a terminal of height rows.
std::string ProbeEnd(int height);

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_TERMINAL_BYTES_H_
