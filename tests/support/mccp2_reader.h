// The client's side of MCCP2 (telnet option 86), for tests: what a client
// that agreed reads from the server's bytes.
#ifndef TARNVEL_TESTS_SUPPORT_MCCP2_READER_H_
#define TARNVEL_TESTS_SUPPORT_MCCP2_READER_H_

#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace tarnvel::test {

// Takes the server's bytes as they arrive, in pieces of any size, and gives
// back what they carry: the bytes as they are up to a start marker (IAC SB
// MCCP2 IAC SE, itself left out), then the stream after it inflated, and
// once that stream has ended the bytes as they are again (a later marker
// starts a new stream). Inflate errors fail the test.
class Mccp2Reader {
 public:
  Mccp2Reader();
  ~Mccp2Reader();
  Mccp2Reader(const Mccp2Reader&) = delete;
  Mccp2Reader& operator=(const Mccp2Reader&) = delete;

  std::string Feed(std::string_view bytes);

  // How many streams have started, and how many of them ended whole
  // (inflate saw Z_STREAM_END).
  int Starts() const { return starts_; }
  int Ends() const { return ends_; }
  bool Inflating() const { return z_ != nullptr; }

 private:
  // Inflates from the start of in; returns how many bytes of in the stream
  // took (less than all when it ended).
  std::size_t inflate(std::string_view in, std::string& out);

  std::unique_ptr<z_stream_s> z_;
  // Bytes as they are that could be the start of a marker.
  std::string held_;
  int starts_ = 0;
  int ends_ = 0;
};

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_MCCP2_READER_H_
