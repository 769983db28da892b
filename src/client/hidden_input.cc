/*
 * Requests telnet echo for its own lifetime; asked_ is fixed at construction, so the destructor
 * withdraws only what was requested.
 */
#include "client/hidden_input.h"

namespace tarnvel::client {

HiddenInput::HiddenInput(client& c) : c_(c), asked_(c.telnet.Negotiating()) {
  if (!asked_) return;
  c_.telnet.RequestUs(telnet::tel::kEcho, true);
  c_.telnetNews();
}

HiddenInput::~HiddenInput() {
  if (!asked_) return;
  c_.telnet.RequestUs(telnet::tel::kEcho, false);
  c_.telnetNews();
}

}  // namespace tarnvel::client
