// What the server measures: one global per figure, updated where the thing
// happens, and Catalog, the registry that lists them all for a scrape.
#ifndef TARNVEL_METRICS_CATALOG_H_
#define TARNVEL_METRICS_CATALOG_H_

#include <functional>
#include <string_view>

#include "metrics/registry.h"

namespace tarnvel::metrics {

// Connections open now, by transport and stage: pending from admission until
// the player is in the world, then playing until the connection ends.
struct ConnectionGauges {
  Gauge pending;
  Gauge playing;
};
extern ConnectionGauges TcpConnections;
extern ConnectionGauges TlsConnections;
extern ConnectionGauges WebConnections;

// Counts one connection in the gauges of its transport ("tcp", "tls", or
// "ws" for the web page): pending from construction, playing once Playing
// is called, and neither once destroyed.
class ConnectionStage {
 public:
  explicit ConnectionStage(std::string_view transport);
  ~ConnectionStage();
  ConnectionStage(const ConnectionStage&) = delete;
  ConnectionStage& operator=(const ConnectionStage&) = delete;

  void Playing();

 private:
  ConnectionGauges& gauges_;
  bool playing_ = false;
};

extern Counter Logins;
extern Counter LoginFailures;
// Connections turned away at admission, by reason.
extern Counter RefusedQuota;
extern Counter RefusedFull;
extern Counter RefusedPending;

extern Counter Commands;
// How long each command held the world lock, and how long it waited for it.
extern Histogram WorldLockHeld;
extern Histogram WorldLockWait;

extern Counter Saves;
extern Counter SaveFailures;
extern Histogram SaveTime;

// What the writers handed to connections.
extern Counter BytesSent;
extern Counter MessagesSent;
// Messages a full mailbox dropped.
extern Counter MailboxDrops;

// The registry of every figure above and of the process (CPU, memory, open
// files), built on first use. playerCount, read at each scrape, gives the
// players in the game; it may take the world lock.
// REQUIRES: the first call happens before any scrape; later calls return the
// same registry and ignore their argument.
const Registry& Catalog(std::function<double()> playerCount);

}  // namespace tarnvel::metrics

#endif  // TARNVEL_METRICS_CATALOG_H_
