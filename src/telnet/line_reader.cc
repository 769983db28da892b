/*
 * Alternates between buffer and connection: lines already buffered go out first, and only when
 * none is ready are more bytes read, filtered and appended.
 */
#include "telnet/line_reader.h"

#include <vector>

namespace tarnvel::telnet {

asio::awaitable<LineResult> LineReader::ReadLine() {
  std::string line;
  std::vector<char> raw;
  std::string filtered;
  for (;;) {
    switch (buf_.Take(line)) {
      case LineBuffer::Status::kLine:
        co_return line;
      case LineBuffer::Status::kFull:
        co_return TooLong{};
      case LineBuffer::Status::kNeedMore:
        break;
    }
    // After kNeedMore fewer than limit bytes are pending, so there is room for at least one.
    raw.resize(buf_.Room());
    auto n = co_await conn_.Read(raw);
    if (!n) co_return n.error();
    filtered.clear();
    filter_.Feed(std::string_view(raw.data(), *n), filtered);
    buf_.Append(filtered);
    if (onReplies_ && filter_.HasNews()) onReplies_();
  }
}

asio::awaitable<std::optional<net::NetError>> LineReader::DiscardLine() {
  for (;;) {
    auto r = co_await ReadLine();
    if (std::holds_alternative<std::string>(r)) co_return std::nullopt;
    // TooLong matches neither test, so the loop goes on until the piece with the line feed
    // arrives.
    if (auto* err = std::get_if<net::NetError>(&r)) co_return *err;
  }
}

}  // namespace tarnvel::telnet
