#include "net/factories.h"

#include <string>
#include <utility>

#include "log/log.h"
#include "net/address.h"
#include "net/tcp_socket.h"

namespace tarnvel::net {

using asio::ip::tcp;

StreamFactory PlainTcp() {
  return [](tcp::socket socket) -> asio::awaitable<std::optional<Conn>> {
    co_return Conn(std::move(socket));
  };
}

StreamFactory TlsFactory(TlsContext context, std::chrono::nanoseconds timeout,
                         bool logClient) {
  if (timeout <= std::chrono::nanoseconds::zero()) {
    timeout = kDefaultHandshakeTimeout;
  }
  return [context = std::move(context), timeout, logClient](
             tcp::socket socket) -> asio::awaitable<std::optional<Conn>> {
    const std::string remote = EndsOf(socket).remote;
    auto conn =
        co_await AcceptTls(std::move(socket), context, Clock::now() + timeout);
    if (conn) co_return std::move(*conn);
    std::string line = "TLS handshake failed: " + conn.error().text;
    if (!logClient) line = MaskAddress(line, remote);
    log::Printf("{}", line);
    co_return std::nullopt;
  };
}

}  // namespace tarnvel::net
