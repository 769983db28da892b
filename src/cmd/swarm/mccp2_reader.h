// The client's side of MCCP2 (telnet option 86): what a client that agreed
// reads from the server's bytes. swarm's bots inflate with it; the server's
// tests read its compressed output with it.
#ifndef TARNVEL_CMD_SWARM_MCCP2_READER_H_
#define TARNVEL_CMD_SWARM_MCCP2_READER_H_

#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace tarnvel::swarm {

// Takes the server's bytes as they arrive, in pieces of any size, and gives
// back what they carry: the bytes as they are up to a start marker (IAC SB
// MCCP2 IAC SE, itself left out), then the stream after it inflated, and
// once that stream has ended (Z_STREAM_END) the bytes as they are again,
// where a later marker starts a new stream.
class Mccp2Reader {
 public:
  Mccp2Reader();
  ~Mccp2Reader();
  Mccp2Reader(const Mccp2Reader&) = delete;
  Mccp2Reader& operator=(const Mccp2Reader&) = delete;

  // Appends to out what in carries. Returns false once the stream is
  // corrupt; Error() says why, and nothing more is read.
  bool Feed(std::string_view in, std::string& out);
  // Feed, returning what in carries.
  std::string Feed(std::string_view in);

  const std::string& Error() const { return error_; }
  // How many streams have started, and how many of them ended whole.
  int Starts() const { return starts_; }
  int Ends() const { return ends_; }
  bool Inflating() const { return z_ != nullptr; }

 private:
  // Bytes before a stream: those that cannot start a marker go to out.
  // Returns what followed a marker found, the stream started.
  std::string_view plain(std::string_view in, std::string& out);
  // Inflates from the start of in; returns how many bytes the stream took
  // (fewer than all when it ended).
  std::size_t inflate(std::string_view in, std::string& out);

  std::unique_ptr<z_stream_s> z_;
  // The end of the bytes so far that could be the start of a marker.
  std::string held_;
  std::string error_;
  int starts_ = 0;
  int ends_ = 0;
};

}  // namespace tarnvel::swarm

#endif  // TARNVEL_CMD_SWARM_MCCP2_READER_H_
