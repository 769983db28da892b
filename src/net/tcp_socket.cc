/*
 * Wraps socket calls so that a refusal never throws: setters drop the error, getters return an
 * empty value instead.
 */
#include "net/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/socket_base.hpp>

#include "net/address.h"

namespace tarnvel::net {

void Tune(asio::ip::tcp::socket& s, const Tuning& t) {
  using asio::socket_base;
  std::error_code ec;
  if (t.keepAlive) s.set_option(socket_base::keep_alive(*t.keepAlive), ec);
  if (t.noDelay) s.set_option(asio::ip::tcp::no_delay(*t.noDelay), ec);
  if (t.lingerSeconds) {
    // The first argument switches lingering on: 10 gives on with 10 seconds, 0 gives off.
    s.set_option(socket_base::linger(*t.lingerSeconds > 0, *t.lingerSeconds),
                 ec);
  }
  if (t.sendBuffer) {
    s.set_option(socket_base::send_buffer_size(*t.sendBuffer), ec);
  }
  if (t.receiveBuffer) {
    s.set_option(socket_base::receive_buffer_size(*t.receiveBuffer), ec);
  }
}

void ShutdownReceive(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  socket.shutdown(asio::socket_base::shutdown_receive, ec);
}

Ends EndsOf(const asio::ip::tcp::socket& socket) {
  Ends ends;
  std::error_code ec;
  // Each end is looked up on its own, so a failed remote lookup still leaves the local one filled
  // in.
  auto remote = socket.remote_endpoint(ec);
  if (!ec) ends.remote = FormatEndpoint(remote);
  auto local = socket.local_endpoint(ec);
  if (!ec) ends.local = FormatEndpoint(local);
  return ends;
}

std::optional<std::chrono::microseconds> RoundTripOf(
    const asio::ip::tcp::socket& socket) {
  // native_handle() has no const form; the query itself changes nothing in the socket.
  auto& s = const_cast<asio::ip::tcp::socket&>(socket);
  if (!s.is_open()) return std::nullopt;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(s.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
    return std::nullopt;
  // The kernel gives tcpi_rtt in microseconds already.
  return std::chrono::microseconds(info.tcpi_rtt);
}

}  // namespace tarnvel::net
