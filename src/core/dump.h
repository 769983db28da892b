// The administrator's tree dump of a thing and everything below it, and the
// plain word wrapping it uses for long values.
#ifndef TARNVEL_CORE_DUMP_H_
#define TARNVEL_CORE_DUMP_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/thing.h"

namespace tarnvel::core {

// Appends to w the tree of t: a head line with t's identity, UID and Name,
// then its flags, As, Any, Events, Int and Ref entries, and recursively the
// trees of everything in its Who, In and Out, each nested level under the
// branches of `tree`. Every line starts with indent and ends with "\n";
// last says whether t is the last entry of its level. width bounds the
// wrapping of long texts, which simpleFold does. REQUIRES: BWL held.
void dump(const Thing& t, std::string& w, int width, std::string_view indent,
          bool last);

// Returns s split at white space into lines of single-space-separated words,
// a line closed before a word that would make it longer than width (even a
// line still empty, so a word longer than width stands alone, uncut).
// Always at least one line: an empty s gives one empty line.
std::vector<std::string> simpleFold(std::string_view s, int width);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_DUMP_H_
