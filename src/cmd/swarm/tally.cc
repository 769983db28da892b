/*
 * Maps each Failure to the short phrase that names it in the summary's lists of reasons.
 */
#include "cmd/swarm/tally.h"

namespace tarnvel::swarm {

std::string_view FailureName(Failure f) {
  switch (f) {
    case Failure::kConnect:
      return "could not connect";
    case Failure::kTimeout:
      return "no answer in time";
    case Failure::kClosed:
      return "connection lost";
    // Leaves the switch, so that even a value outside the enum gets a phrase.
    case Failure::kAnswer:
      break;
  }
  return "answer did not match";
}

}  // namespace tarnvel::swarm
