#include "cmd/server/session.h"

#include <utility>

#include "client/client.h"

namespace tarnvel::server {

asio::awaitable<void> Play(net::Conn conn, login::PendingSlot pending) {
  auto c = co_await client::New(std::move(conn));
  c->pending = std::move(pending);
  co_await c->Play();
}

}  // namespace tarnvel::server
