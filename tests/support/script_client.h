// A scripted telnet client for tests: one blocking TCP connection to a
// server on the loopback address, driven by the test a line at a time. Reads
// wait for a text or byte pattern with a deadline and hand back exactly the
// bytes that arrived, so that tests can check what a player receives byte
// for byte; the scripts of the front end (the terminal probe, creating an
// account, logging in) are steps of their own.
//
//   ScriptClient t(port);
//   t.AnswerProbe();
//   t.CreateAccount("ann-account", "secret-password", "Ann");
//   t.SendLine("look");
//   EXPECT_EQ(want, t.ReadUntil("You see exits: "));
#ifndef TARNVEL_TESTS_SUPPORT_SCRIPT_CLIENT_H_
#define TARNVEL_TESTS_SUPPORT_SCRIPT_CLIENT_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cmd/swarm/mccp2_reader.h"
#include "support/terminal_bytes.h"

namespace tarnvel::test {

// Asks a ScriptClient to connect from another loopback address (such as
// 127.0.0.2), as a player elsewhere would.
struct FromAddress {
  std::string ipv4;
};

// Asks a ScriptClient for a receive buffer of this many bytes (SO_RCVBUF,
// set before connecting), so that a client that stops reading soon holds up
// the server's writes to it.
struct ReceiveBuffer {
  int bytes;
};

class ScriptClient {
 public:
  // Connects to 127.0.0.1:port, or to [::1]:port when ipv6 is set. A failed
  // connection fails the test; reads then time out.
  explicit ScriptClient(int port, bool ipv6 = false);
  // Connects to 127.0.0.1:port from the address from names.
  ScriptClient(int port, const FromAddress& from);
  // Connects to 127.0.0.1:port with a small receive buffer.
  ScriptClient(int port, ReceiveBuffer buffer);
  virtual ~ScriptClient();
  ScriptClient(const ScriptClient&) = delete;
  ScriptClient& operator=(const ScriptClient&) = delete;

  // Sends bytes through the client's framing (none over plain TCP).
  void Send(std::string_view bytes);
  // Sends bytes as they are, bypassing any framing.
  void SendRaw(std::string_view bytes);
  // Sends text and the line end (LF unless SetLineEnd changed it).
  void SendLine(std::string_view text);
  // The line end of SendLine and of the front-end scripts below.
  void SetLineEnd(std::string_view end) { lineEnd_ = end; }
  // The telnet offers AnswerProbe expects before the probe: Offers() unless
  // set.
  void ExpectOffers(std::string offers) { offers_ = std::move(offers); }

  // Reads until the bytes received contain needle and returns everything up
  // to and including it; the rest stays for the next read. Returns what was
  // read so far, and fails the test, when needle does not arrive in time.
  std::string ReadUntil(
      std::string_view needle,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Returns everything that arrives within quiet of the last byte.
  std::string ReadFor(
      std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  // Reads until the server closes the connection; returns what arrived.
  // Fails the test when it stays open beyond timeout.
  std::string ReadToEOF(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Whether the server has closed the connection (as far as read so far).
  bool Closed() const { return eof_; }
  // Every byte received since connecting, read or not, after the framing.
  const std::string& Received() const { return received_; }

  // Reads the probe, checks that it came with the telnet offers exactly,
  // and answers it with a cursor position report (or with a line feed when
  // rows is 0); then reads and checks the layout of the screen it set.
  Screen AnswerProbe(int rows = 25, int cols = 80);
  // Reads up to the end of the account prompt of the front end, the input
  // sequence after it included.
  std::string ReadToAccountPrompt();
  // Reads up to the account prompt, then creates an account and a
  // character and reads up to "You step into another world...".
  void CreateAccount(std::string_view account, std::string_view password,
                     std::string_view name, std::string_view gender = "m");
  // Reads up to the account prompt, then logs in; returns what was read
  // after the password, up to the end of "Welcome back <name>!".
  std::string LogIn(std::string_view account, std::string_view password);

  // The local port of this connection, as the server sees it.
  int LocalPort() const;

  // From now on reads what a client that agreed to MCCP2 reads: after the
  // start marker, the stream inflated (see swarm::Mccp2Reader); a corrupt
  // stream fails the test.
  void InflateMccp2() { mccp2_ = std::make_unique<swarm::Mccp2Reader>(); }
  // The reader of the stream, or nullptr before InflateMccp2.
  const swarm::Mccp2Reader* Mccp2() const { return mccp2_.get(); }
  // The bytes that came over the connection, before any framing or
  // inflating.
  std::size_t WireBytes() const { return wireBytes_; }

 protected:
  // The layers a subclass may put between the socket and the script (TLS,
  // WebSocket frames).
  // Returns bytes as the framing sends them.
  virtual std::string Frame(std::string_view bytes) {
    return std::string(bytes);
  }
  // Hands the bytes taken off the wire to the script, after the framing.
  virtual void Unframe(std::string_view wire) { Arrived(wire); }
  // Writes all of bytes to the connection; returns false on an error.
  virtual bool WriteWire(std::string_view bytes);
  // Reads some bytes into buf once the socket is readable: their number, 0
  // when what arrived carried none for the script yet, -1 at the end of the
  // stream or on an error.
  virtual ssize_t ReadWire(char* buf, std::size_t size);
  // Whether bytes wait to be read without the socket becoming readable.
  virtual bool WireBuffered() const { return false; }

  // Makes data, unframed, available to the reads of the script (inflated
  // first after InflateMccp2).
  void Arrived(std::string_view data);
  void MarkClosed() { eof_ = true; }
  int Fd() const { return fd_; }

 private:
  // Reads once, waiting at most timeout; returns whether bytes arrived.
  bool fill(std::chrono::milliseconds timeout);
  // Takes the first n bytes of what waits to be read.
  std::string take(std::size_t n);

  int fd_ = -1;
  std::string pending_;
  std::string received_;
  std::string lineEnd_ = "\n";
  std::string offers_ = Offers();
  Screen screen_;
  bool eof_ = false;
  std::unique_ptr<swarm::Mccp2Reader> mccp2_;
  std::size_t wireBytes_ = 0;
};

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_SCRIPT_CLIENT_H_
