// The HTTP request head parser and the WebSocket upgrade check on any
// bytes, as the web listener takes them from a browser or anyone else.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "net/handshake.h"
#include "net/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tarnvel;
  const std::string_view input = fuzz::Bytes(data, size);
  // The listener parses what HeadLength finds; the parser must also stand
  // any bytes on its own.
  std::string_view head = input;
  if (auto n = net::HeadLength(input)) head = input.substr(0, *n);
  for (std::string_view h : {head, input}) {
    auto request = net::ParseRequestHead(h);
    if (!request) continue;
    request->Header("host");
    request->HeaderHasToken("connection", "upgrade");
    static const net::OriginPolicy origins{
        net::ListenerOrigins("127.0.0.1", 4080)};
    if (auto key = net::CheckUpgrade(*request, origins))
      net::UpgradeResponse(*key);
  }
  return 0;
}
