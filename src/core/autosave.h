// Autosave: every player in the game saved once a period, so that a crash
// loses at most that much of anyone's progress.
#ifndef TARNVEL_CORE_AUTOSAVE_H_
#define TARNVEL_CORE_AUTOSAVE_H_

#include <cstddef>
// Asio after the standard library configuration (see core/asio_clock.h).
#include <asio.hpp>
#include <chrono>

namespace tarnvel::core {

// Saves the players in Players round after round, one every period divided
// by their number at the start of the round, so that the writes are spread
// over the period instead of all coming at once. A player who left meanwhile
// is skipped; one who arrived waits for the next round. A save tells the
// player nothing unless it fails (SaveInBackground, kFailureOnly). Runs until
// its executor stops. REQUIRES: period > 0.
asio::awaitable<void> Autosave(std::chrono::nanoseconds period);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_AUTOSAVE_H_
