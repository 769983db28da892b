// The server program: start-up, the listener and the accept loop.
#include <sys/resource.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/client.h"
#include "config/config.h"
#include "core/bwl.h"
#include "core/cmd_quit.h"
#include "core/command.h"
#include "core/event.h"
#include "core/thing.h"
#include "log/log.h"
#include "mailbox/mailbox.h"
#include "quota/quota.h"
#include "stats/stats.h"
#include "world/world.h"

namespace tarnvel::server {
namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;

// The entry point's settings.
struct pkgConfig {
  std::string port;
  std::string host;
  std::int64_t maxPlayers = 0;
};
pkgConfig cfg;

constexpr std::string_view serverFull =
    "\033[31m\nServer too busy. Please come back in a short while.\n\n\033[0m";
constexpr std::string_view tooManyConnections =
    "\033[31m\nToo many connection attempts, please wait before trying "
    "again.\n\n\033[0m";

// A refusal is written on a task of its own so that the accept loop never
// waits on a client; write errors are ignored.
constexpr auto kRefusalDeadline = std::chrono::seconds(10);
constexpr auto kAcceptPause = std::chrono::milliseconds(10);

// Thousands of clients each hold a socket, so the soft limit on open files
// goes up to the hard one.
void raiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur == lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
    log::Printf("Cannot raise the open file limit: {}", std::strerror(errno));
  }
}

asio::awaitable<void> refuse(tcp::socket conn, std::string_view message) {
  client::Conn c(std::move(conn));
  c.SetWriteDeadline(client::Clock::now() + kRefusalDeadline);
  co_await c.Write(message);
  c.Close();
}

void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

asio::awaitable<void> runClient(tcp::socket conn) {
  auto c = co_await client::New(std::move(conn));
  co_await c->Play();
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor,
                                 asio::io_context& io) {
  for (;;) {
    auto [ec, conn] = co_await acceptor.async_accept(
        asio::make_strand(io), as_tuple(asio::use_awaitable));
    if (ec) {
      log::Printf("Error accepting connection: {}",
                  fmt::format("accept tcp {}: {}",
                              client::FormatEndpoint(acceptor.local_endpoint()),
                              ec.message()));
      // Out of file descriptors, accepting fails at once until a client
      // leaves: pause rather than spin.
      asio::steady_timer pause(io, kAcceptPause);
      co_await pause.async_wait(as_tuple(asio::use_awaitable));
      continue;
    }
    std::error_code rec;
    auto remote = conn.remote_endpoint(rec);
    if (rec) {
      log::Printf("Error accepting connection: {}", rec.message());
      conn.close(rec);
      continue;
    }
    auto exec = conn.get_executor();
    if (!quota::Accept(remote.address().to_string())) {
      asio::co_spawn(exec, refuse(std::move(conn), tooManyConnections),
                     rethrow);
      continue;
    }
    if (static_cast<std::int64_t>(mailbox::Len()) >= cfg.maxPlayers) {
      asio::co_spawn(exec, refuse(std::move(conn), serverFull), rethrow);
      continue;
    }
    asio::co_spawn(exec, runClient(std::move(conn)), rethrow);
  }
}

// Forms the listening address: an IPv6 literal host goes in brackets.
std::string listenAddress() {
  if (cfg.host.find(':') != std::string::npos) {
    return "[" + cfg.host + "]:" + cfg.port;
  }
  return cfg.host + ":" + cfg.port;
}

int run() {
  log::SetFormat(log::Format::kLong);
  log::Printf("Server started, logging using UTC timezone.");
  raiseOpenFileLimit();

  auto seed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::srand(static_cast<unsigned>(seed));
  client::Seed(seed);

  auto loaded = config::FromEnvironment(std::getenv("TARNVEL_DIR"));
  if (!loaded) {
    log::Printf("Configuration error: {}", loaded.error().ToString());
    return EXIT_FAILURE;
  }
  const config::Config conf = std::move(*loaded);

  cfg.port = conf.Server.Port;
  cfg.host = conf.Server.Host;
  cfg.maxPlayers = conf.Server.MaxPlayers;

  if (!conf.Debug.LongLog) {
    log::SetFormat(log::Format::kShort);
    log::Printf("Switching to short log format");
  }

  const std::filesystem::path data(conf.Server.DataPath);
  stats::Config(stats::Settings{conf.Stats.Rate, conf.Stats.GC});
  core::Config(core::Settings{conf.Inventory.CrowdSize, conf.Debug.Things,
                              conf.Debug.Events, (data / "players").string()});
  world::Config(conf);
  quota::Config(conf, [] { return quota::Clock::now(); });
  client::Config(conf);

  asio::io_context io;
  core::SetTimerExecutor(io.get_executor());
  // Player files are written off the world lock; declared after io so that
  // its threads are done before io goes.
  core::SaveWriter saves;
  core::UseWriter(&saves);
  core::FinishQuitsOn(io.get_executor());
  stats::Start(io.get_executor());

  {
    std::lock_guard world(core::BWL);
    core::RegisterCommandHandlers();
    world::Load();
  }

  quota::Status();

  std::string address = listenAddress();
  tcp::acceptor acceptor(io);
  {
    std::error_code ec;
    tcp::resolver resolver(io);
    auto results =
        resolver.resolve(cfg.host, cfg.port, tcp::resolver::passive, ec);
    if (!ec && results.empty()) ec = asio::error::host_not_found;
    if (!ec) {
      tcp::endpoint ep = results.begin()->endpoint();
      acceptor.open(ep.protocol(), ec);
      if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
      if (!ec) acceptor.bind(ep, ec);
      if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
      log::Printf("Error setting up listener: {}",
                  fmt::format("listen tcp {}: {}", address, ec.message()));
      return EXIT_FAILURE;
    }
  }

  log::Printf("Accepting connections on: {} (max players: {})",
              client::FormatEndpoint(acceptor.local_endpoint()),
              cfg.maxPlayers);
  asio::co_spawn(io, acceptLoop(acceptor, io), rethrow);

  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tarnvel::server

int main() { return tarnvel::server::run(); }
