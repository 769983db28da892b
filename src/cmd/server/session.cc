#include "cmd/server/session.h"

#include <utility>

#include "client/client.h"

namespace tarnvel::server {

namespace {

// The options are the coroutine's own copy: the function that starts it
// may be copied or dropped while the session runs.
asio::awaitable<void> play(net::Conn conn, login::PendingSlot pending,
                           client::Options options) {
  auto c = co_await client::New(std::move(conn), std::move(pending), options);
  co_await c->Play();
}

}  // namespace

net::Session Sessions(const config::Config& conf, login::Context& logins) {
  client::Options options = client::OptionsFrom(conf);
  options.login = &logins;
  return [options](net::Conn conn, login::PendingSlot pending) {
    return play(std::move(conn), std::move(pending), options);
  };
}

}  // namespace tarnvel::server
