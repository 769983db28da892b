// What getopt_long's complaints mean, as the text a program shows its user.
#ifndef TARNVEL_FLAGS_GETOPT_ERROR_H_
#define TARNVEL_FLAGS_GETOPT_ERROR_H_

#include <getopt.h>

#include <string>

namespace tarnvel::flags {

// Returns the text for c, the '?' or ':' that getopt_long has just returned
// while scanning argv with longOptions (ended by an entry of zeros): "flag
// needs an argument: -c", "flag does not take a value: --check" or "flag
// provided but not defined: --bogus", naming the flag as it was typed (a
// long one up to any "=").
// REQUIRES: the option string asked for ':' on a missing value; getopt's
// state (optind, optopt) is still that of the call that returned c.
std::string GetoptError(char* const argv[], int c, const option* longOptions);

}  // namespace tarnvel::flags

#endif  // TARNVEL_FLAGS_GETOPT_ERROR_H_
