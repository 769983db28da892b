/*
 * Defines the process-wide metrics and builds the one registry that a scrape reads them through.
 * Updates go straight to the globals; the registry holds only their addresses, so a new value
 * shows at the next scrape with no further call. ConnectionStage keeps one connection in one of
 * two gauges of its transport, while Catalog registers the game's figures first and the process's
 * after them, which is also their order in the output.
 */
#include "metrics/catalog.h"

#include <string_view>
#include <utility>

#include "metrics/process.h"

namespace tarnvel::metrics {

ConnectionGauges TcpConnections;
ConnectionGauges TlsConnections;
ConnectionGauges WebConnections;
Counter Logins;
Counter LoginFailures;
Counter RefusedQuota;
Counter RefusedFull;
Counter RefusedPending;
Counter Commands;
Histogram WorldLockHeld;
Histogram WorldLockWait;
Counter Saves;
Counter SaveFailures;
Histogram SaveTime;
Counter BytesSent;
Counter MessagesSent;
Counter MailboxDrops;

namespace {

ConnectionGauges& gaugesOf(std::string_view transport) {
  // An unknown transport name is counted as plain TCP rather than refused.
  if (transport == "tls") return TlsConnections;
  if (transport == "ws") return WebConnections;
  return TcpConnections;
}

}  // namespace

ConnectionStage::ConnectionStage(std::string_view transport)
    : gauges_(gaugesOf(transport)) {
  gauges_.pending.Add();
}

// Takes the connection out of the gauge that holds it now, so a connection that ends before
// Playing still balances its pending count.
ConnectionStage::~ConnectionStage() {
  (playing_ ? gauges_.playing : gauges_.pending).Sub();
}

void ConnectionStage::Playing() {
  // A repeated call must change nothing: a second move would take pending one too low and leave
  // playing one too high after destruction.
  if (playing_) return;
  // The two updates are separate, so a scrape between them sees the connection in neither gauge.
  gauges_.pending.Sub();
  gauges_.playing.Add();
  playing_ = true;
}

namespace {

void addConnections(Registry& r) {
  constexpr std::string_view kName = "tarnvel_connections";
  constexpr std::string_view kHelp =
      "Connections open now, by transport and stage.";
  // The label for the "ws" transport is "web". The table holds pointers because gauges contain
  // atomics and cannot be copied.
  const std::pair<std::string_view, const ConnectionGauges*> kinds[] = {
      {"tcp", &TcpConnections},
      {"tls", &TlsConnections},
      {"web", &WebConnections}};
  for (const auto& [kind, gauges] : kinds) {
    // Both stages of the three transports share one name, so the registry gathers them into a
    // single family of six series, such as kind="tcp",stage="pending".
    r.Add(kName, kHelp, gauges->pending,
          std::string("kind=\"") + std::string(kind) + "\",stage=\"pending\"");
    r.Add(kName, kHelp, gauges->playing,
          std::string("kind=\"") + std::string(kind) + "\",stage=\"playing\"");
  }
}

void addGame(Registry& r, std::function<double()> playerCount) {
  r.AddSampled("tarnvel_players", "Players in the game.", Kind::kGauge,
               std::move(playerCount));
  addConnections(r);
  r.Add("tarnvel_logins_total", "Logins that put a player into the game.",
        Logins);
  r.Add("tarnvel_login_failures_total",
        "Logins refused for a wrong account ID or password.", LoginFailures);
  constexpr std::string_view kRefused = "tarnvel_refused_connections_total";
  constexpr std::string_view kRefusedHelp =
      "Connections turned away at admission, by reason.";
  r.Add(kRefused, kRefusedHelp, RefusedQuota, "reason=\"quota\"");
  r.Add(kRefused, kRefusedHelp, RefusedFull, "reason=\"full\"");
  r.Add(kRefused, kRefusedHelp, RefusedPending, "reason=\"logging_in\"");
  r.Add("tarnvel_commands_total", "Commands run, typed and scripted.",
        Commands);
  r.Add("tarnvel_world_lock_held_seconds",
        "How long each command held the world lock.", WorldLockHeld);
  r.Add("tarnvel_world_lock_wait_seconds",
        "How long each command waited for the world lock.", WorldLockWait);
  r.Add("tarnvel_saves_total", "Player files written.", Saves);
  r.Add("tarnvel_save_failures_total",
        "Player files that could not be written.", SaveFailures);
  r.Add("tarnvel_save_seconds",
        "How long writing a player file took, its sync included.", SaveTime);
  r.Add("tarnvel_sent_bytes_total", "Bytes written to connections.", BytesSent);
  r.Add("tarnvel_sent_messages_total", "Messages written to connections.",
        MessagesSent);
  r.Add("tarnvel_mailbox_drops_total",
        "Messages dropped because a player's mailbox was full.", MailboxDrops);
}

}  // namespace

const Registry& Catalog(std::function<double()> playerCount) {
  // The static's initializer runs once, even when first calls race: the others wait for it.
  // Capturing playerCount by reference is fine since the lambda finishes before this call returns.
  static const Registry* registry = [&] {
    // Not deleted, so the returned reference stays valid for threads still reading while statics
    // are destroyed at exit.
    auto* r = new Registry;
    addGame(*r, std::move(playerCount));
    AddProcessMetrics(*r);
    return r;
  }();
  return *registry;
}

}  // namespace tarnvel::metrics
