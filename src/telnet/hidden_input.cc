/*
 * Pairs the echo request with its withdrawal.
 */
#include "telnet/hidden_input.h"

namespace tarnvel::telnet {

HiddenInput::HiddenInput(Terminal& terminal)
    : terminal_(terminal), asked_(terminal.Negotiating()) {
  if (asked_) terminal_.ServerEcho(true);
}

HiddenInput::~HiddenInput() {
  // Tests the stored answer, so negotiation that began meanwhile causes no unmatched withdrawal.
  if (asked_) terminal_.ServerEcho(false);
}

}  // namespace tarnvel::telnet
