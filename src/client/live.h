// The clients whose connections are open, so that a server going down can
// end every one of them the way a lost connection ends.
#ifndef TARNVEL_CLIENT_LIVE_H_
#define TARNVEL_CLIENT_LIVE_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace tarnvel::client {

class client;

// Called by New and at the very end of cleanup.
void Enlist(const std::shared_ptr<client>& c);
void Discharge(const client* c);

// Clients enlisted and not yet discharged.
std::size_t LiveCount();

// Ends every live client as a lost connection would (a player in the game
// is saved and leaves through "$QUIT"), except that the client holds the
// error reason, its farewell and the screen reset are still written, and
// only then is the connection closed. Safe from any thread; the work runs
// on each client's own executor.
void EndAll(std::string_view reason);

}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_LIVE_H_
