/*
 * Builds the expected terminal sequences from the screen's height and width. Output and Input work
 * as a pair: the first saves the cursor with ESC 7 and the second restores it with ESC 8, so Wrap
 * must put the message between them.
 */
#include "support/terminal_bytes.h"

namespace tarnvel::test {

std::string Crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Screen::Output() const {
  // An octal escape ends after three digits, so "\0337" is ESC then 7. Height 25 gives scroll
  // region 1 to 22 and the cursor on row 22.
  return "\0337\033[1;" + std::to_string(height - 3) + "r\033[" +
         std::to_string(height - 3) + ";1H";
}

std::string Screen::Input() const {
  return "\033[" + std::to_string(height - 1) + ";" + std::to_string(height) +
         "r\0338\033[0m\033[35m";
}

std::string Screen::Reset() const {
  return "\0337\033[1;" + std::to_string(height) + "r\033[" +
         std::to_string(height) + ";1H\033[0m";
}

std::string Screen::Setup() const {
  return "\033[" + std::to_string(height - 2) + ";1H\033[44m\033[37m\033[0K" +
         " Terminal: " + std::to_string(width) + "x" + std::to_string(height) +
         Input();
}

std::string Screen::Wrap(std::string_view msg) const {
  // The sequences hold no line feeds, so Crlf changes only msg.
  return Crlf(Output() + "\033[0m" + std::string(msg) + Input());
}

std::string ProbeText() {
  return "\033[2J\033[3;1H"
         "     Will try to determine terminal size,\r\n"
         "     otherwise 80x25 will be assumed.\r\n"
         "     Hit enter to continue..."
         "\033[255;255H\033[30m\033[40m\033[6n";
}

std::string Offers(bool mssp) {
  // IAC DO NAWS, IAC DO TTYPE, IAC WILL EOR, then IAC WILL GMCP, IAC WILL
  // MSSP, IAC WILL CHARSET and IAC WILL MCCP2.
  return std::string("\xff\xfd\x1f\xff\xfd\x18\xff\xfb\x19\xff\xfb\xc9") +
         (mssp ? "\xff\xfb\x46" : "") + "\xff\xfb\x2a\xff\xfb\x56";
}

std::string ProbeEnd(int height) {
  return "\033[0m\033[2J\033[" + std::to_string(height) + ";1H\0337";
}

}  // namespace tarnvel::test
