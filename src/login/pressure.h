// What happens as the places of the connections not yet logged in run
// short: new connections are refused at random, the more often the fewer
// places are left; each address may hold fewer of them; and the waits of
// the connections holding places (the terminal probe, the prompts, a TLS
// handshake) are cut short, so that connections which never log in give
// their places up sooner and a player arriving later still finds one free.
#ifndef TARNVEL_LOGIN_PRESSURE_H_
#define TARNVEL_LOGIN_PRESSURE_H_

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarnvel::login {

// Login.EarlyRefusal (start:rate:full) with Login.MinTimeout.
struct Pressure {
  // Below start places held nothing changes. From start, a new connection
  // is refused with a chance of rate percent, rising in a straight line to
  // 100 percent at full; and every wait is cut in step with the places
  // still free above start, to floor at full. A full of 0 or less switches
  // both off.
  std::int64_t start = 0;
  std::int64_t rate = 0;
  std::int64_t full = 0;
  // The least a wait is cut to; a wait granted for less keeps its time.
  std::chrono::nanoseconds floor{0};

  bool On() const { return full > 0; }
};

// Reads Login.EarlyRefusal: "start:rate:full", or "start:rate" for a full
// of maxPending (Login.MaxPending; 0 is no limit, and then "start:rate"
// leaves it off), or "off" or empty text for no early refusal at all. A
// start at or beyond a defaulted full refuses nothing early (the limit
// alone refuses, at full). floor is Login.MinTimeout (below 0 counts as 0).
// Fails with a text that names the setting and what is wrong, like
// "Login.EarlyRefusal: rate 130 is not a percentage (0 to 100)".
[[nodiscard]] std::expected<Pressure, std::string> ParsePressure(
    std::string_view earlyRefusal, std::int64_t maxPending,
    std::chrono::nanoseconds floor);

// One line for the log at start, like "Early refusal of logins from 64
// pending (30%) to all at 128; their time-outs cut to no less than 5s", or
// "Early refusal of logins is off".
std::string PressureStatus(const Pressure& p);

// The chance, from 0 to 1, that a new connection is refused while held
// places are held.
double RefusalChance(const Pressure& p, std::int64_t held);

// The places one address may hold while held places are held, for a
// per-address limit of perAddress (0 or less: none): perAddress below
// start, less in step with the places free above start, down to 1 at full.
// A crowd from a few addresses so fills only part of the places, and a
// player from another address still finds one.
std::int64_t AddressLimit(const Pressure& p, std::int64_t held,
                          std::int64_t perAddress);

// How long a wait granted for granted may take while held places are held:
// granted below start, less in step with the places free above start, at
// full floor (or granted, when that is shorter).
std::chrono::nanoseconds ShortenedWait(const Pressure& p, std::int64_t held,
                                       std::chrono::nanoseconds granted);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PRESSURE_H_
