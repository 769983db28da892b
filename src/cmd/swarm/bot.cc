#include "cmd/swarm/bot.h"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <utility>

#include "cmd/swarm/logger.h"

namespace tarnvel::swarm {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using std::chrono::nanoseconds;

constexpr auto useTuple = asio::experimental::as_tuple(asio::use_awaitable);

// discard reads in pieces one byte short of the login buffer.
constexpr std::size_t kDiscardSize = kBufferSize - 1;

// One step of the login script: wait for a text, send a text, or send the
// bot's Id (as account ID, then as password).
enum class Act { kWait, kSend, kSendId };
struct Step {
  Act act;
  std::string_view text;
};

// What the server sends before each answer: the terminal probe's position
// request, the end of the probe, the status line, the account prompt and the
// password prompt (each followed by the input sequence of a 25-row
// terminal), and the greeting of a successful login. (\033 is ESC; an octal
// escape ends after three digits, so "\0337" is ESC and "7".)
constexpr Step kLoginScript[] = {
    {Act::kWait, "\033[6n"},
    {Act::kSend, "\033[25;80R"},
    {Act::kWait, "\0337"},
    {Act::kWait, "Terminal: 80x25"},
    {Act::kWait, "leave the server.\033[24;25r\0338\033[0m\033[35m"},
    {Act::kSendId, ""},
    {Act::kWait, "to cancel.\033[24;25r\0338\033[0m\033[35m"},
    {Act::kSendId, ""},
    {Act::kWait, "Welcome back"},
};

std::string errorText(const std::error_code& ec) {
  if (ec == asio::error::eof) return "EOF";
  return ec.message();
}

Error netError(std::string_view op, std::string_view name,
               const std::error_code& ec) {
  return Error{false, fmt::format("{} tcp {}: {}", op, name, errorText(ec))};
}

Error timeoutError(std::string_view op, std::string_view name) {
  return Error{true, fmt::format("{} tcp {}: i/o timeout", op, name)};
}

std::string endpointText(const tcp::endpoint& ep) {
  return Address(ep.address().to_string(), std::to_string(ep.port()));
}

// Splits "host:port" or "[host]:port" (the form Address makes).
std::optional<std::pair<std::string, std::string>> splitHostPort(
    std::string_view address) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 literal must be bracketed
  }
  return std::pair{std::string(host), std::string(port)};
}

// Tries each endpoint in turn; returns the last failure if none answers.
asio::awaitable<std::error_code> connectAny(tcp::socket& socket,
                                            tcp::resolver::results_type eps) {
  std::error_code last = asio::error::host_not_found;
  for (const auto& entry : eps) {
    std::error_code ignored;
    socket.close(ignored);
    auto [ec] = co_await socket.async_connect(entry.endpoint(), useTuple);
    if (!ec) co_return ec;
    last = ec;
  }
  co_return last;
}

// Dials address over TCP within timeout. Resolving a name is not covered by
// the time limit; the bots dial an IP literal, which resolves at once.
asio::awaitable<std::expected<std::shared_ptr<Connection>, Error>> dial(
    std::string address, nanoseconds timeout) {
  auto ex = co_await asio::this_coro::executor;
  auto dialError = [&](std::string_view why) {
    return std::unexpected(
        Error{false, fmt::format("dial tcp {}: {}", address, why)});
  };
  auto hostPort = splitHostPort(address);
  if (!hostPort) co_return dialError("missing port in address");
  tcp::resolver resolver(ex);
  auto [rec, eps] = co_await resolver.async_resolve(hostPort->first,
                                                    hostPort->second, useTuple);
  if (rec) co_return dialError(errorText(rec));

  auto conn = std::make_shared<Connection>(ex);
  asio::steady_timer timer(ex, timeout);
  auto won =
      co_await (connectAny(conn->socket, eps) || timer.async_wait(useTuple));
  if (won.index() == 1) {
    std::error_code ignored;
    conn->socket.close(ignored);
    co_return std::unexpected(
        Error{true, fmt::format("dial tcp {}: i/o timeout", address)});
  }
  if (auto ec = std::get<0>(won)) co_return dialError(errorText(ec));

  std::error_code lec, rec2;
  auto local = conn->socket.local_endpoint(lec);
  auto remote = conn->socket.remote_endpoint(rec2);
  if (lec || rec2) co_return dialError(errorText(lec ? lec : rec2));
  conn->name = endpointText(local) + "->" + endpointText(remote);
  co_return conn;
}

asio::awaitable<void> sleep(nanoseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(useTuple);
}

// Failures inside a bot's coroutines are bugs; let them end the program
// loudly instead of vanishing with the task.
void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

// Decodes one UTF-8 sequence at the start of s; returns its code point and
// length, or length 0 for an invalid or truncated sequence.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  if (len == 0 || c >= 0xf8 || s.size() < len) return {0, 0};
  char32_t cp = c & (0x7f >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xc0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    return {0, 0};
  }
  return {cp, len};
}

}  // namespace

void Random::Seed(std::uint64_t seed) {
  std::lock_guard lock(mu_);
  gen_.seed(seed);
}

int Random::Intn(int n) {
  std::uniform_int_distribution<int> dist(0, n - 1);
  std::lock_guard lock(mu_);
  return dist(gen_);
}

Random& SharedRandom() {
  static Random shared(0);
  return shared;
}

std::string_view PickCommand(Random& random) {
  auto list = commands[btoi(random.Intn(100) >= 90)];
  return list[random.Intn(static_cast<int>(list.size()))];
}

nanoseconds CommandPause(int a, nanoseconds baseSpeed, nanoseconds tick) {
  nanoseconds pause = baseSpeed + (a - 5) * tick;
  return pause < nanoseconds::zero() ? nanoseconds::zero() : pause;
}

std::string Address(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return fmt::format("[{}]:{}", host, port);
  }
  return fmt::format("{}:{}", host, port);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    auto [cp, len] = decodeUtf8(s.substr(i));
    if (len == 0) {
      out += fmt::format("\\x{:02x}", c);
      ++i;
    } else {
      if (cp < 0xa0) {
        out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
      } else {
        out.append(s.substr(i, len));
      }
      i += len;
    }
  }
  out += '"';
  return out;
}

QuitSignal::QuitSignal(asio::any_io_executor strand)
    : state_(std::make_shared<State>(std::move(strand))) {}

void QuitSignal::Signal() {
  if (state_->set.exchange(true)) return;
  // The flag is set before the wake-up is posted, so a Pause that starts
  // after the wake-up has run sees the flag and does not wait.
  asio::post(state_->timer.get_executor(),
             [state = state_] { state->timer.cancel(); });
}

bool QuitSignal::Signalled() const { return state_->set.load(); }

asio::awaitable<bool> QuitSignal::Pause(nanoseconds d) {
  if (Signalled()) co_return true;
  state_->timer.expires_after(d);
  co_await state_->timer.async_wait(useTuple);
  co_return Signalled();
}

Bot::Bot(std::string id, asio::any_io_executor strand, const Timing& timing,
         Random& random)
    : Id(std::move(id)),
      Quit(strand),
      strand(strand),
      timing(timing),
      random(&random) {
  buffer.reserve(kBufferSize);
}

asio::awaitable<Status> Bot::connect(std::string host, std::string port) {
  auto conn = co_await dial(Address(host, port), timing.dialTimeout);
  if (!conn) {
    failed(Failure::kConnect);
    co_return std::unexpected(conn.error());
  }
  Conn = *conn;
  if (mccp2) Conn->mccp2 = std::make_unique<Mccp2Reader>();
  // Bytes left from an earlier connection mean nothing on this one.
  buffer.clear();
  for (const Step& step : kLoginScript) {
    Status status;
    if (step.act == Act::kWait) {
      status = co_await recv(step.text);
    } else if (step.act == Act::kSendId) {
      status = co_await send(Id);
    } else {
      // The telnet answer goes with the first bytes the bot sends.
      const std::string text =
          (mccp2 ? std::string(kAskMccp2) : "") + std::string(step.text);
      status = co_await send(text);
    }
    if (!status) {
      const Error& e = status.error();
      failed(e.timeout    ? Failure::kTimeout
             : e.mismatch ? Failure::kAnswer
                          : Failure::kClosed);
      close();
      co_return status;
    }
  }
  if (tally) {
    if (!loggedIn) Tally::Add(tally->botsLoggedIn);
    Tally::Add(tally->logins);
  }
  loggedIn = true;
  co_return Status{};
}

void Bot::failed(Failure why) {
  lastFailure = why;
  if (tally) Tally::Add(tally->failed[static_cast<int>(why)]);
}

asio::awaitable<bool> Bot::Do() {
  asio::co_spawn(strand, discard(Conn, timing.ioTimeout, tally), rethrow);
  for (int step = 0; step < steps; ++step) {
    if (Quit.Signalled()) {
      (void)co_await send("QUIT");
      co_await sleep(timing.quitLinger);
      close();
      co_return false;
    }
    int a = random->Intn(11);
    std::string_view command = PickCommand(*random);
    if (Status status = co_await send(command); !status) {
      Logf("[{}] {}", Id, status.error().ToString());
      // The connection is of no further use; closing it also ends discard,
      // which would otherwise wait on it for ever.
      close();
      co_return true;
    }
    if (tally) Tally::Add(tally->commands);
    co_await Quit.Pause(CommandPause(a, baseSpeed, timing.tick));
  }
  (void)co_await send("QUIT");
  (void)co_await send("0");
  Logf("[{}] Run finished", Id);
  co_await sleep(timing.quitLinger);
  close();
  co_return true;
}

asio::awaitable<Status> Bot::send(std::string_view data) {
  if (!Conn)
    co_return std::unexpected(Error{false, "write tcp: not connected"});
  std::shared_ptr<Connection> conn = Conn;
  std::string line;
  line.reserve(data.size() + 2);
  line.append(data).append("\r\n");
  asio::steady_timer timer(strand, timing.ioTimeout);
  auto won =
      co_await (asio::async_write(conn->socket, asio::buffer(line), useTuple) ||
                timer.async_wait(useTuple));
  if (won.index() == 1)
    co_return std::unexpected(timeoutError("write", conn->name));
  if (auto [ec, n] = std::get<0>(won); ec) {
    co_return std::unexpected(netError("write", conn->name, ec));
  }
  co_return Status{};
}

asio::awaitable<Status> Bot::recv(std::string_view data) {
  // Over MCCP2, telnet answers and the stream's start arrive in writes of
  // their own, so the bot reads until the text is in. A read that fails
  // after the first ends what the server had to say (a refusal, say), and
  // what came is the answer, as after the one read without MCCP2.
  for (bool first = true;
       buffer.find(data) == std::string::npos && buffer.size() < kBufferSize &&
       (first || (Conn && Conn->mccp2));
       first = false) {
    Status status = co_await readSome();
    if (status) continue;
    const bool corrupt = Conn && Conn->mccp2 && !Conn->mccp2->Error().empty();
    if (!first && !corrupt) break;
    buffer.clear();
    co_return status;
  }
  auto at = buffer.find(data);
  if (at == std::string::npos) {
    co_return std::unexpected(
        Error{false,
              fmt::format("[{}] Unexpected response: {}, want: {}", Id,
                          Quote(buffer), Quote(data)),
              true});
  }
  buffer.erase(0, at + data.size());
  co_return Status{};
}

asio::awaitable<Status> Bot::readSome() {
  if (!Conn) co_return std::unexpected(Error{false, "read tcp: not connected"});
  std::shared_ptr<Connection> conn = Conn;
  std::size_t used = buffer.size();
  // Over MCCP2 the bytes arrive elsewhere and what they carry is appended.
  std::array<char, kBufferSize> wire;
  buffer.resize(kBufferSize);
  char* into = conn->mccp2 ? wire.data() : buffer.data() + used;
  asio::steady_timer timer(strand, timing.ioTimeout);
  auto won = co_await (conn->socket.async_read_some(
                           asio::buffer(into, kBufferSize - used), useTuple) ||
                       timer.async_wait(useTuple));
  if (won.index() == 1) {
    buffer.resize(used);
    co_return std::unexpected(timeoutError("read", conn->name));
  }
  auto [ec, n] = std::get<0>(won);
  if (ec) {
    buffer.resize(used);
    co_return std::unexpected(netError("read", conn->name, ec));
  }
  if (tally) Tally::Add(tally->bytesReceived, static_cast<std::int64_t>(n));
  if (!conn->mccp2) {
    buffer.resize(used + n);
    co_return Status{};
  }
  buffer.resize(used);
  if (!conn->mccp2->Feed(std::string_view(wire.data(), n), buffer)) {
    co_return std::unexpected(Error{
        false,
        fmt::format("read tcp {}: {}", conn->name, conn->mccp2->Error())});
  }
  if (tally) {
    Tally::Add(tally->bytesInflated,
               static_cast<std::int64_t>(buffer.size() - used));
  }
  co_return Status{};
}

void Bot::close() {
  if (!Conn) return;
  std::error_code ignored;
  Conn->socket.close(ignored);
  Conn.reset();
}

std::shared_ptr<Bot> NewBot(std::string id, asio::any_io_executor strand,
                            const Timing& timing, Random& random) {
  auto bot =
      std::make_shared<Bot>(std::move(id), std::move(strand), timing, random);
  bot->baseSpeed = (15 + random.Intn(6)) * timing.tick;
  bot->steps = 1000 + random.Intn(2500);
  return bot;
}

asio::awaitable<void> Runner(std::shared_ptr<Bot> bot, std::string host,
                             std::string port) {
  while (!bot->Quit.Signalled()) {
    Status status = co_await bot->connect(host, port);
    if (status) {
      if (!co_await bot->Do()) co_return;
    } else {
      Logf("[{}] Error: {}", bot->Id, status.error().ToString());
      co_await bot->Quit.Pause(bot->timing.errorPause);
    }
    co_await bot->Quit.Pause(bot->timing.retryPause);
  }
}

asio::awaitable<void> discard(std::shared_ptr<Connection> conn,
                              nanoseconds timeout, Tally* tally) {
  auto ex = co_await asio::this_coro::executor;
  std::array<char, kDiscardSize> scratch;
  std::string inflated;
  for (;;) {
    asio::steady_timer timer(ex, timeout);
    auto won = co_await (
        conn->socket.async_read_some(asio::buffer(scratch), useTuple) ||
        timer.async_wait(useTuple));
    if (won.index() == 1) continue;  // a quiet server is no reason to stop
    auto [ec, n] = std::get<0>(won);
    if (ec) co_return;
    if (tally) Tally::Add(tally->bytesReceived, static_cast<std::int64_t>(n));
    if (!conn->mccp2) continue;
    inflated.clear();
    if (!conn->mccp2->Feed(std::string_view(scratch.data(), n), inflated)) {
      Logf("read tcp {}: {}", conn->name, conn->mccp2->Error());
      std::error_code ignored;
      conn->socket.close(ignored);
      co_return;
    }
    if (tally)
      Tally::Add(tally->bytesInflated,
                 static_cast<std::int64_t>(inflated.size()));
  }
}

}  // namespace tarnvel::swarm
