// The line reader over a connection that delivers any bytes in pieces of
// any size, with telnet in between, as a player's connection reads lines.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <string>
#include <variant>

#include "fuzz_target.h"
#include "net/conn.h"
#include "net/stream.h"
#include "telnet/line_reader.h"
#include "telnet/telnet.h"

namespace {

using namespace tarnvel;

// A stream whose reads hand out the input's pieces, then end.
class PiecesStream : public net::Stream {
 public:
  PiecesStream(asio::io_context& io, std::string_view input)
      : io_(io), input_(input) {}

  std::string_view Kind() const override { return "fuzz"; }
  asio::any_io_executor Executor() override { return io_.get_executor(); }

  asio::awaitable<net::IoResult> ReadSome(asio::mutable_buffer buf,
                                          asio::cancellation_slot) override {
    if (input_.empty()) co_return net::IoResult{asio::error::eof, 0};
    // The first byte picks the length, 1 to 128: 0x83 is 131, and 131 % 128 + 1 gives 4. The check
    // above keeps size() - 1 from wrapping; a lone last byte gives a read of zero bytes without an
    // error.
    const std::size_t want = std::min<std::size_t>(
        input_.size() - 1, static_cast<unsigned char>(input_[0]) % 128 + 1);
    const std::size_t n = std::min(want, buf.size());
    std::copy_n(input_.data() + 1, n, static_cast<char*>(buf.data()));
    // At least the length byte goes each time, so the input runs out. When buf cuts a piece short,
    // the next byte left over serves as a new length.
    input_.remove_prefix(1 + n);
    co_return net::IoResult{std::error_code(), n};
  }

  asio::awaitable<net::IoResult> WriteAll(
      std::span<const asio::const_buffer> bufs,
      asio::cancellation_slot) override {
    // Claims every byte as written and drops it.
    co_return net::IoResult{std::error_code(), asio::buffer_size(bufs)};
  }

  // Reads after this meet the end of file.
  void Close() override { input_ = {}; }

 private:
  asio::io_context& io_;
  std::string_view input_;
};

asio::awaitable<void> readLines(net::Conn& conn, telnet::Telnet& filter) {
  // The callback empties what the filter has gathered, discarding it.
  telnet::LineReader reader(conn, filter, 80, [&filter] {
    filter.TakeReplies();
    filter.TakeSize();
  });
  for (;;) {
    telnet::LineResult line = co_await reader.ReadLine();
    if (std::holds_alternative<net::NetError>(line)) co_return;
    // An overlong line ends the loop only if discarding its rest reports an error.
    if (std::holds_alternative<telnet::TooLong>(line) &&
        co_await reader.DiscardLine())
      co_return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Declared first, so destroyed last: the stream in conn keeps a reference to it.
  asio::io_context io;
  net::Conn conn(std::make_unique<PiecesStream>(io, fuzz::Bytes(data, size)));
  telnet::Telnet filter;
  // The coroutine borrows conn and filter, and runs only inside run() below.
  asio::co_spawn(io, readLines(conn, filter), asio::detached);
  io.run();
  return 0;
}
