/*
 * Plays a scripted client against a server on the loopback address, failing the test when an
 * expected text does not come. Outgoing text passes through Frame and WriteWire; fill brings bytes
 * in through ReadWire and hands them to Unframe. Arrived adds decoded data to pending_, which the
 * Read methods consume, and to received_, which they leave alone. AnswerProbe stores the screen
 * whose input sequence the later account dialogue waits for.
 */
#include "support/script_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tarnvel::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

bool Connect(int fd, const sockaddr_in& addr) {
  return connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
         0;
}

milliseconds Left(steady_clock::time_point until) {
  // Negative once the deadline has passed; fill raises such a value to zero.
  return std::chrono::duration_cast<milliseconds>(until - steady_clock::now());
}

}  // namespace

ScriptClient::ScriptClient(int port, bool ipv6) {
  bool connected = false;
  if (ipv6) {
    fd_ = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    connected =
        connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    connected = Connect(fd_, Loopback(port));
  }
  if (!connected) ADD_FAILURE() << "cannot connect to port " << port;
}

ScriptClient::ScriptClient(int port, const FromAddress& from) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The local port stays zero, so the system picks one. ADD_FAILURE does not leave the
  // constructor, hence the return before connecting.
  if (inet_pton(AF_INET, from.ipv4.c_str(), &local.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ADD_FAILURE() << "cannot bind to " << from.ipv4;
    return;
  }
  if (!Connect(fd_, Loopback(port))) {
    ADD_FAILURE() << "cannot connect to port " << port << " from " << from.ipv4;
  }
}

ScriptClient::ScriptClient(int port, ReceiveBuffer buffer) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  // Set before connecting, because TCP settles its window scaling during the handshake.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer.bytes,
                 sizeof buffer.bytes) != 0) {
    ADD_FAILURE() << "cannot set the receive buffer";
  }
  if (!Connect(fd_, Loopback(port))) {
    ADD_FAILURE() << "cannot connect to port " << port;
  }
}

ScriptClient::~ScriptClient() {
  if (fd_ >= 0) close(fd_);
}

int ScriptClient::LocalPort() const {
  // Large enough for either address family; ss_family then tells which one was filled in.
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// Send frames the bytes first, while SendRaw puts them on the wire just as given.
void ScriptClient::Send(std::string_view bytes) { SendRaw(Frame(bytes)); }

void ScriptClient::SendRaw(std::string_view bytes) {
  if (!WriteWire(bytes)) ADD_FAILURE() << "send failed";
}

void ScriptClient::SendLine(std::string_view text) {
  Send(std::string(text) + lineEnd_);
}

bool ScriptClient::WriteWire(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ssize_t ScriptClient::ReadWire(char* buf, std::size_t size) {
  ssize_t n = recv(fd_, buf, size, 0);
  // A closed connection and an error both become -1. That leaves 0 free to mean that a read gave
  // no data but the connection goes on, which is how fill takes it.
  return n > 0 ? n : -1;
}

void ScriptClient::Arrived(std::string_view data) {
  // Declared outside the if because data may point into it until the end of the function.
  std::string inflated;
  if (mccp2_) {
    if (!mccp2_->Feed(data, inflated)) ADD_FAILURE() << mccp2_->Error();
    data = inflated;
  }
  pending_.append(data);
  received_.append(data);
}

bool ScriptClient::fill(milliseconds timeout) {
  if (eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  // Bytes already buffered above the socket would not make poll report it readable, so the wait is
  // skipped for them. A negative timeout would make poll wait without limit, hence the max.
  if (!WireBuffered() &&
      poll(&p, 1, static_cast<int>(std::max(timeout, 0ms).count())) <= 0) {
    return false;
  }
  char buf[4096];
  ssize_t n = ReadWire(buf, sizeof buf);
  if (n == 0) return true;
  if (n < 0) {
    eof_ = true;
    return false;
  }
  // Counts bytes before Unframe and any inflating.
  wireBytes_ += static_cast<std::size_t>(n);
  Unframe(std::string_view(buf, static_cast<std::size_t>(n)));
  return true;
}

std::string ScriptClient::take(std::size_t n) {
  std::string out = pending_.substr(0, n);
  pending_.erase(0, n);
  return out;
}

std::string ScriptClient::ReadUntil(std::string_view needle,
                                    milliseconds timeout) {
  const auto until = steady_clock::now() + timeout;
  for (;;) {
    auto pos = pending_.find(needle);
    // Only the text up to the end of needle is taken: from "abc>def", a search for ">" returns
    // "abc>" and leaves "def" for the next read.
    if (pos != std::string::npos) return take(pos + needle.size());
    const milliseconds left = Left(until);
    if (left <= 0ms || (!fill(left) && eof_) || steady_clock::now() >= until) {
      // The last fill may have brought needle just as the time ran out or the connection closed,
      // so it is looked for once more before failing.
      if (pending_.find(needle) != std::string::npos) continue;
      ADD_FAILURE() << "did not receive " << testing::PrintToString(needle)
                    << "\nreceived: " << testing::PrintToString(pending_);
      // Emptying pending_ keeps the unmatched text out of the next read.
      return take(pending_.size());
    }
  }
}

std::string ScriptClient::ReadFor(milliseconds quiet) {
  // The quiet time starts afresh after each successful read, so this lasts as long as data keeps
  // coming within it.
  while (fill(quiet)) {
  }
  return take(pending_.size());
}

std::string ScriptClient::ReadToEOF(milliseconds timeout) {
  const auto until = steady_clock::now() + timeout;
  while (!eof_ && steady_clock::now() < until) fill(Left(until));
  if (!eof_) ADD_FAILURE() << "connection still open";
  // Holds only what earlier reads have not taken.
  return take(pending_.size());
}

Screen ScriptClient::AnswerProbe(int rows, int cols) {
  std::string probe = ReadUntil("\033[6n");
  // ReadUntil returns everything before the match as well, so the comparison also catches
  // unexpected bytes ahead of the probe.
  EXPECT_EQ(offers_ + ProbeText(), probe);
  Screen screen;
  if (rows == 0) {
    // With rows zero the client sends a bare line end in place of a cursor report, and screen
    // keeps its default values.
    Send("\r\n");
  } else {
    // The terminal's report gives rows before columns, while Screen takes the width first: 24 rows
    // and 80 columns send "24;80" and store {80, 24}.
    Send("\033[" + std::to_string(rows) + ";" + std::to_string(cols) + "R");
    screen = Screen{cols, rows};
  }
  std::string layout = ProbeEnd(screen.height) + screen.Setup();
  EXPECT_EQ(layout, ReadUntil(layout));
  screen_ = screen;
  return screen;
}

std::string ScriptClient::ReadToAccountPrompt() {
  // Relies on screen_, so AnswerProbe has to come first for the prompt to match the layout it set
  // up.
  return ReadUntil("server." + screen_.Input());
}

void ScriptClient::CreateAccount(std::string_view account,
                                 std::string_view password,
                                 std::string_view name,
                                 std::string_view gender) {
  ReadToAccountPrompt();
  // An empty line instead of an account ID leads to the questions for a new account. Each answer
  // waits for its question, and a missing question fails the test without stopping the dialogue.
  SendLine("");
  ReadUntil("Enter text to use for your new account ID");
  SendLine(account);
  ReadUntil("Enter a password to use for your account ID");
  SendLine(password);
  ReadUntil("Enter your password again to confirm");
  SendLine(password);
  ReadUntil("Enter a name for your character");
  SendLine(name);
  ReadUntil("to be male or female?");
  SendLine(gender);
  ReadUntil("You step into another world...");
}

std::string ScriptClient::LogIn(std::string_view account,
                                std::string_view password) {
  ReadToAccountPrompt();
  SendLine(account);
  ReadUntil("Enter the password for your account ID");
  SendLine(password);
  std::string got = ReadUntil("Welcome back");
  // Reads on to the exclamation mark so that the result holds the whole greeting, including what
  // stands after "Welcome back".
  return got + ReadUntil("!");
}

}  // namespace tarnvel::test
