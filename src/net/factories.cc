/*
 * Builds the callables that turn an accepted socket into a Conn. Both run the optional setup hook,
 * PlainTcp directly and TlsFactory by handing it to AcceptTls. Only the TLS one can yield nothing,
 * after logging why.
 */
#include "net/factories.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "log/log.h"
#include "net/address.h"
#include "net/tcp_socket.h"

namespace tarnvel::net {

using asio::ip::tcp;

StreamFactory PlainTcp() {
  return [](tcp::socket socket,
            ConnSetup setup) -> asio::awaitable<std::optional<Conn>> {
    Conn conn(std::move(socket));
    if (setup) setup(conn);
    co_return conn;
  };
}

StreamFactory TlsFactory(TlsContext context, std::chrono::nanoseconds timeout,
                         bool logClient, int gamePort) {
  if (timeout <= std::chrono::nanoseconds::zero()) {
    timeout = kDefaultHandshakeTimeout;
  }
  std::string plainAnswer = fmt::format(
      "This port speaks TLS. Use port {} for plain telnet.\r\n", gamePort);
  // The coroutine reads these captures through the closure, logClient even after the handshake, so
  // the returned factory must outlive every call still running.
  return [context = std::move(context), timeout, logClient,
          plainAnswer = std::move(plainAnswer)](
             tcp::socket socket,
             ConnSetup setup) -> asio::awaitable<std::optional<Conn>> {
    // Taken before the socket is moved away, because the masking below still needs it.
    const std::string remote = EndsOf(socket).remote;
    auto conn =
        co_await AcceptTls(std::move(socket), context, Clock::now() + timeout,
                           plainAnswer, std::move(setup));
    if (conn) co_return std::move(*conn);
    std::string line = "TLS handshake failed: " + conn.error().text;
    if (!logClient) line = MaskAddress(line, remote);
    log::Printf("{}", line);
    co_return std::nullopt;
  };
}

}  // namespace tarnvel::net
