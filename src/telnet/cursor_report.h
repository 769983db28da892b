// Finds a terminal's cursor position report in a typed line.
#ifndef TARNVEL_TELNET_CURSOR_REPORT_H_
#define TARNVEL_TELNET_CURSOR_REPORT_H_

#include <string>

namespace tarnvel::telnet {

// Removes the first cursor position report (ESC "[" digits ";" digits "R")
// from line and returns whether there was one. A terminal that edits lines
// itself holds the answer to the size probe until Enter, so it arrives in
// front of the first line typed; without this, its digits would become part
// of that line once the escape character is cleaned away.
bool StripCursorReport(std::string& line);

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_CURSOR_REPORT_H_
