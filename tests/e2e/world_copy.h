// End-to-end play in the bundled world: a server running on a temporary copy
// of the repository's data/zones and data/help, with slow timings of the copy
// shortened, and a player that reads its terminal as one growing transcript.
#ifndef TARNVEL_TESTS_E2E_WORLD_COPY_H_
#define TARNVEL_TESTS_E2E_WORLD_COPY_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "support/temp_dir.h"

namespace tarnvel::e2e {

// Sets the value of one field line of the record whose Ref is ref, in the
// copy of the zone file zone ("town.trj"). Continuation lines of the old
// value are dropped. The field must exist: a missing record or field fails
// the test.
struct FieldRewrite {
  std::string zone;
  std::string ref;
  std::string field;
  std::string value;
};

// Returns zoneText with the field line of record ref set to value; the
// result equals zoneText when there is no such record or field.
std::string RewriteField(std::string_view zoneText, std::string_view ref,
                         std::string_view field, std::string_view value);

// Returns zoneText with the "Start:" line removed from every record whose Ref
// is not keep.
std::string KeepStart(std::string_view zoneText, std::string_view keep);

struct WorldOptions {
  // The one location where players start; every other Start of the world
  // is removed from the copy, so that a test knows where it begins.
  std::string start = "SQUARE";
  std::vector<FieldRewrite> rewrites;
  // Players idle this long before the server logs them out.
  std::string idleTimeout = "5m";
};

// A server on a fresh copy of the bundled world, started on a free port. The
// destructor stops the process and removes the copy.
class WorldServer {
 public:
  explicit WorldServer(WorldOptions options = {});
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  int Port() const { return port_; }
  std::string PlayerFile(std::string_view accountKey) const;
  std::string Log() const { return server_->Log(); }
  bool WaitLog(std::string_view needle,
               std::chrono::milliseconds timeout = 5000ms) const {
    return server_->WaitLog(needle, timeout);
  }
  bool Running() { return server_->Running(); }

 private:
  // Declared before the server, so that it goes after the server.
  test::TempDir dir_{"world"};
  int port_ = 0;
  std::unique_ptr<Server> server_;
};

// What a player reads after typing line: the echo, then the reply.
std::string Typed(std::string_view line, std::string_view reply);

// One connected player. Everything read is kept in a transcript; waits look
// for a whole message, as the terminal receives it, among what arrived since
// the last successful wait, so unrelated lines around it do no harm.
class Player {
 public:
  explicit Player(int port);

  // Creates an account with a character and reads up to the end of the
  // first look around.
  void Create(std::string_view account, std::string_view name);
  // Logs in to an existing account and reads up to the end of the first
  // look around.
  void Login(std::string_view account);

  void Send(std::string_view line);
  // Waits for the message msg (wrapped as the server writes one message)
  // and returns whether it arrived in time; fails the test when not.
  bool Expect(std::string_view msg, std::chrono::milliseconds timeout = 5000ms);
  // Waits for text (line feeds as CR LF) anywhere in what arrives, whether
  // or not it is a whole message.
  bool ExpectText(std::string_view text,
                  std::chrono::milliseconds timeout = 5000ms);
  // Sends a movement command and waits for the title of the location it
  // leads to.
  bool Walk(std::string_view dir, std::string_view title);
  // Sends line and waits for its echo followed by reply.
  bool Do(std::string_view line, std::string_view reply,
          std::chrono::milliseconds timeout = 5000ms);
  // Waits for whichever of msgs arrives first; returns its index, or -1
  // (and fails the test) when none arrives in time.
  int ExpectAny(const std::vector<std::string>& msgs,
                std::chrono::milliseconds timeout);
  // Where the next wait starts looking.
  std::size_t Mark() const { return cursor_; }
  // Like Expect, but looks from an earlier mark, for a message that may have
  // arrived among others already waited for. The next wait starts after the
  // later of the message and the current mark.
  bool ExpectSince(std::size_t mark, std::string_view msg,
                   std::chrono::milliseconds timeout = 5000ms);
  // The messages that arrived since mark, after reading for quiet, each as
  // the server wrote it (line feeds as LF, without the terminal's output and
  // input sequences).
  std::vector<std::string> MessagesSince(
      std::size_t mark, std::chrono::milliseconds quiet = 200ms);
  // The whole transcript.
  const std::string& Transcript() const { return transcript_; }

  // The connection itself, for reading to its end.
  Terminal& Term() { return term_; }

 private:
  std::size_t find(std::string_view needle, std::size_t from) const;
  int expectAny(std::size_t from, const std::vector<std::string>& needles,
                std::chrono::milliseconds timeout);

  Terminal term_;
  Screen screen_;
  std::string transcript_;
  std::size_t cursor_ = 0;
};

// The account password every test player uses.
inline constexpr std::string_view kWorldPassword = "secret-password";

}  // namespace tarnvel::e2e

#endif  // TARNVEL_TESTS_E2E_WORLD_COPY_H_
