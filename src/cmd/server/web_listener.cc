/*
 * Binds the web port first and builds the page's server afterwards, since its options take the
 * bound port. The acceptor then moves to the heap, into the caller's variable, and the accept loop
 * works on it by reference, so the caller must keep it alive while the loop runs.
 */
#include "cmd/server/web_listener.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "log/log.h"
#include "net/proxy_header.h"
#include "web/server.h"
#include "web/settings.h"

namespace tarnvel::server {

bool StartWeb(asio::io_context& io, const net::AcceptShared* shared,
              const config::Config& conf, net::Acceptor& acceptor) {
  const web::Settings settings = web::FromConfig(conf);
  // A disabled web client counts as success and leaves acceptor untouched.
  if (!settings.Enabled()) return true;
  auto listening = net::Listen(io, settings.host, settings.port);
  if (!listening) {
    log::Printf("Error setting up web listener: {}", listening.error());
    return false;
  }
  const int port = listening->local_endpoint().port();
  // main has refused a list that does not parse.
  auto proxies = net::AddressSet::Parse(conf.Server.TrustedProxies);
  auto server = std::make_shared<web::Server>(
      web::Server::Options(settings, port, conf.Server.LogClient,
                           proxies.value_or(net::AddressSet{})));
  log::Printf("Web client on http://{}/",
              net::ListenAddress(settings.host, std::to_string(port)));
  acceptor = std::make_unique<asio::ip::tcp::acceptor>(std::move(*listening));
  asio::co_spawn(shared->accepting,
                 net::AcceptLoop(*acceptor, io,
                                 web::WebTransport(std::move(server)), shared),
                 [](std::exception_ptr e) {
                   // An exception that ends the loop is thrown on from the thread running it
                   // instead of vanishing with the coroutine.
                   if (e) std::rethrow_exception(e);
                 });
  return true;
}

}  // namespace tarnvel::server
