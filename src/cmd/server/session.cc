#include "cmd/server/session.h"

#include <exception>
#include <memory>
#include <utility>

#include "client/client.h"

namespace tarnvel::server {

namespace {

// What a session starts from. It reaches the session's coroutine through
// one pointer, given up once the client holds it all: taken as parameters,
// the connection, the slot and the options each kept a moved-from copy in
// the coroutine's frame for as long as the player played.
struct Arrival {
  net::Conn conn;
  login::PendingSlot pending;
  client::Options options;
};

asio::awaitable<void> play(std::unique_ptr<Arrival> arrival) {
  auto c = co_await client::New(std::move(arrival->conn),
                                std::move(arrival->pending), arrival->options);
  arrival.reset();
  co_await c->Play();
}

// A failure that escapes a session is a fault of the server, not of one
// client (those are caught per command), and ends the process as before.
void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

}  // namespace

// The session runs as a task of its own, and the accept loop's task for the
// connection ends at once: awaited instead, that task's frame (its socket,
// addresses and admission, about 1.6 KB) stayed for the whole session of
// every player.
net::Session Sessions(const config::Config& conf, login::Context& logins) {
  client::Options options = client::OptionsFrom(conf);
  options.login = &logins;
  return [options](net::Conn conn,
                   login::PendingSlot pending) -> asio::awaitable<void> {
    auto executor = conn.Executor();
    asio::co_spawn(executor,
                   play(std::make_unique<Arrival>(std::move(conn),
                                                  std::move(pending), options)),
                   rethrow);
    return []() -> asio::awaitable<void> { co_return; }();
  };
}

}  // namespace tarnvel::server
