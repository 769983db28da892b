// The server program: start-up, then the listeners, until the process is
// stopped.
#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <optional>
#include <string>

#include "cmd/server/check.h"
#include "cmd/server/flags.h"
#include "cmd/server/log_rotation.h"
#include "cmd/server/session.h"
#include "cmd/server/shutdown.h"
#include "cmd/server/startup.h"
#include "cmd/server/telnet_options.h"
#include "cmd/server/threads.h"
#include "cmd/server/tls_listener.h"
#include "cmd/server/web_listener.h"
#include "cmd/server/world_release.h"
#include "core/bwl.h"
#include "core/save_writer.h"
#include "core/thing.h"
#include "log/log.h"
#include "login/login.h"
#include "login/pressure.h"
#include "login/settings.h"
#include "mailbox/mailbox.h"
#include "metrics/catalog.h"
#include "net/address.h"
#include "net/factories.h"
#include "net/listener.h"
#include "quota/quota.h"
#include "service/heartbeat.h"
#include "service/notify.h"
#include "web/metrics_endpoint.h"

namespace tarnvel::server {
namespace {

// Returns the exit status when the command line asks for no server, or
// opens the log file it names.
std::optional<int> handleFlags(const std::expected<Flags, std::string>& flags,
                               const char* program) {
  if (!flags) {
    std::fprintf(stderr, "%s\n%s", flags.error().c_str(),
                 Usage(program).c_str());
    return 2;
  }
  if (flags->help) {
    std::fputs(Usage(program).c_str(), stdout);
    return EXIT_SUCCESS;
  }
  if (flags->version) {
    std::fputs(VersionText().c_str(), stdout);
    return EXIT_SUCCESS;
  }
  if (flags->logFile) {
    if (auto opened = log::ToFile(*flags->logFile); !opened) {
      std::fprintf(stderr, "Cannot open the log file: %s\n",
                   opened.error().c_str());
      return EXIT_FAILURE;
    }
  }
  return std::nullopt;
}

// The players in the game, read under the world lock.
std::size_t playerCount() {
  std::lock_guard world(core::BWL);
  return core::Players.size();
}

// Starts the metrics listener when Metrics.Port is set. Returns false, having
// logged why, when it cannot listen.
bool startMetrics(asio::io_context& io, const config::Config& conf,
                  std::unique_ptr<web::MetricsEndpoint>& endpoint) {
  if (conf.Metrics.Port.empty()) return true;
  const auto& registry =
      metrics::Catalog([] { return static_cast<double>(playerCount()); });
  auto started = web::MetricsEndpoint::Start(io, conf.Metrics.Host,
                                             conf.Metrics.Port, registry);
  if (!started) {
    log::Printf("Error setting up metrics listener: {}", started.error());
    return false;
  }
  endpoint = std::move(*started);
  log::Printf("Metrics on http://{}/metrics", endpoint->Address());
  return true;
}

int run(int argc, char** argv) {
  const auto flags = ParseFlags(argc, argv);
  if (auto status = handleFlags(flags, argc > 0 ? argv[0] : "server")) {
    return *status;
  }
  StartLogging();
  RaiseOpenFileLimit();
  SeedRandom();
  auto conf = LoadConfiguration(flags->config);
  if (!conf) return EXIT_FAILURE;
  const auto pressure = login::ParsePressure(
      conf->Login.EarlyRefusal, conf->Login.MaxPending, conf->Login.MinTimeout);
  if (!pressure) {
    log::Printf("Configuration error: {}", pressure.error());
    return EXIT_FAILURE;
  }
  ConfigurePackages(*conf);

  // Run by this thread alone (IoThreads::Run).
  asio::io_context io(ASIO_CONCURRENCY_HINT_1);
  // The contexts of the other threads, which hold connections too; they
  // outlive the login pool and the save writer below, whose last results
  // are posted to connections.
  IoThreads threads(io, ThreadCount(conf->Server.Threads));
  // What every session's login shares: the accounts logged in and the
  // password hash pool. Goes before io, its pool's last results handed to
  // io's queues.
  login::Context logins(login::SettingsFrom(*conf));
  // Player files are written off the world lock; declared after io so that
  // the writer's threads are done before io goes.
  core::SaveWriter saves;
  core::UseWriter(&saves);
  // Goes before io on every way out, with the timers of the world.
  ReleaseWorldOnExit releaseWorld;
  asio::signal_set hangups(io);
  if (flags->logFile) ReopenLogOnHangup(hangups);
  StartServices(io);
  if (flags->check) return CheckWorld();
  if (!LoadWorld()) return EXIT_FAILURE;
  ConfigureTelnet(*conf);
  quota::Status();
  log::Line(login::PressureStatus(*pressure));

  auto proxies = net::AddressSet::Parse(conf->Server.TrustedProxies);
  if (!proxies) {
    log::Printf("Server.TrustedProxies: not an address or network: {}",
                proxies.error());
    return EXIT_FAILURE;
  }
  // Every accept loop runs on this one strand: the quota keeps no lock.
  const net::AcceptShared shared{
      asio::make_strand(io),
      net::AdmissionLimits{cfg.maxPlayers,
                           cfg.maxPending,
                           cfg.maxPendingPerAddress,
                           [] { return mailbox::Len(); },
                           *pressure,
                           {}},
      Sessions(*conf, logins), std::move(*proxies),
      [&threads] { return threads.Next(); }};
  auto game = net::Start(
      io, &shared, cfg.host, cfg.port,
      net::Transport{net::PlainTcp(), net::AdmitAt::kAccept, /*proxied=*/true});
  if (!game) {
    log::Printf("Error setting up listener: {}", game.error());
    return EXIT_FAILURE;
  }
  log::Printf("Accepting connections on: {} (max players: {})",
              net::FormatEndpoint((*game)->local_endpoint()), cfg.maxPlayers);
  net::Acceptor tls;
  if (!StartTls(io, &shared, *conf, (*game)->local_endpoint().port(), tls)) {
    return EXIT_FAILURE;
  }
  net::Acceptor web;
  if (!StartWeb(io, &shared, *conf, web)) return EXIT_FAILURE;
  std::unique_ptr<web::MetricsEndpoint> scrapes;
  if (!startMetrics(io, *conf, scrapes)) return EXIT_FAILURE;
  // Listening: a service manager may start what depends on the server.
  service::NotifyReady();
  service::Heartbeat heartbeat(io, playerCount);
  Shutdown shutdown(io, cfg.shutdownTimeout, shared.accepting, [&] {
    service::NotifyStopping();
    heartbeat.Stop();
    if (scrapes) scrapes->Close();
    std::error_code ec;
    for (net::Acceptor* a : {&*game, &tls, &web}) {
      if (*a) (*a)->close(ec);
    }
  });

  threads.Run();
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tarnvel::server

int main(int argc, char** argv) { return tarnvel::server::run(argc, argv); }
