/*
 * Builds the one-line form of a finding, place first, then severity and text, and tallies a list
 * by severity.
 */
#include "world/finding.h"

#include <algorithm>

namespace tarnvel::world {

std::string ToString(const Finding& f) {
  std::string line;
  if (!f.file.empty()) line = f.file + ": ";
  if (!f.record.empty()) line += "record " + f.record + ": ";
  // Whatever is not kWarning prints as a note.
  line += f.severity == Severity::kWarning ? "warning: " : "note: ";
  line += f.text;
  return line;
}

int Count(const Findings& found, Severity s) {
  return static_cast<int>(
      std::count_if(found.begin(), found.end(),
                    [s](const Finding& f) { return f.severity == s; }));
}

}  // namespace tarnvel::world
